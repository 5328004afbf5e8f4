// The picture control, the MDI child form, the spinner, the Qt message boxes and dialogs, and
// the error guard.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QHelpEvent>
#include <QLineEdit>
#include <QHeaderView>
#include <QMdiArea>
#include <QPointer>
#include <QStyleOptionTitleBar>
#include <QTreeView>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "QtTestSupport.h"
#include "platform/Canvas.h"
#include "platform/Exceptions.h"
#include "platform/Interaction.h"
#include "qt/Guarded.h"
#include "qt/ImageControl.h"
#include "qt/MdiChild.h"
#include "qt/QtInteraction.h"
#include "qt/UpDown.h"

namespace qx::test {
namespace {

// A graphic without pixels, as icons and metafiles are.
class Drawing : public TGraphic {
 public:
  int Width() const override { return 12; }
  int Height() const override { return 8; }
  // Filling the whole rectangle with red lets a test see that the graphic was drawn, though it has
  // no pixels to read.
  void Draw(Canvas& canvas, const TRect& rect) const override {
    canvas.BrushColor = clRed;
    canvas.FillRect(rect);
  }
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<Drawing>(); }
  void SaveToStream(Stream&) const override {}
  void LoadFromStream(Stream&) override {}
};

// The bitmap is painted before it is handed over, because SetGraphic takes the pointer and b is
// empty afterwards.
Picture BitmapPicture(int w, int h, TColor fill) {
  auto b = std::make_unique<Bitmap>(w, h);
  Canvas c(*b);
  c.BrushColor = fill;
  c.FillRect({0, 0, w, h});
  Picture p;
  p.SetGraphic(std::move(b));
  return p;
}

TEST(ImageControlTest, AutoSizeFollowsThePicture) {
  ImageControl control;
  control.resize(50, 50);
  control.SetPicture(BitmapPicture(20, 10, clWhite));
  // Without AutoSize a new picture leaves the control's size alone. Turning it on takes the size
  // of the picture already there, and later pictures are then followed.
  EXPECT_EQ(control.size(), QSize(50, 50));
  control.SetAutoSize(true);
  EXPECT_EQ(control.size(), QSize(20, 10));
  control.SetPicture(BitmapPicture(7, 9, clWhite));
  EXPECT_EQ(control.size(), QSize(7, 9));
}

// In a picture 4 wide and 3 high the bottom left pixel is (0, 2), which is red. The black and blue
// pixels must stay opaque, which shows that the key is taken from the picture and is not a fixed
// colour.
TEST(ImageControlTest, TransparencyIsKeyedOnTheBottomLeftPixel) {
  Picture p = BitmapPicture(4, 3, clRed);
  p.AsBitmap()->SetPixel(1, 0, clBlack);
  p.AsBitmap()->SetPixel(2, 1, clBlue);
  ImageControl control;
  control.SetPicture(p);
  EXPECT_EQ(qAlpha(control.ShownImage().pixel(0, 2)), 255);
  control.SetTransparent(true);
  const QImage shown = control.ShownImage();
  EXPECT_EQ(qAlpha(shown.pixel(0, 2)), 0);  // red, the key
  EXPECT_EQ(qAlpha(shown.pixel(3, 0)), 0);
  EXPECT_EQ(shown.pixel(1, 0), qRgb(0, 0, 0));  // black is not the key here
  EXPECT_EQ(shown.pixel(2, 1), qRgb(0, 0, 255));
}

TEST(ImageControlTest, StretchScalesThePictureOverTheControl) {
  Picture p = BitmapPicture(2, 2, clBlue);
  p.AsBitmap()->SetPixel(1, 1, clRed);
  ImageControl control;
  control.resize(10, 10);
  control.SetPicture(p);
  control.SetStretch(true);
  const QImage shown = control.grab().toImage();
  // Each of the 2 x 2 pixels covers a block of 5 x 5 on the control, so (2, 2) lies well inside
  // the top left one and (8, 8) inside the bottom right one.
  EXPECT_EQ(shown.pixel(2, 2), qRgb(0, 0, 255));
  EXPECT_EQ(shown.pixel(8, 8), qRgb(255, 0, 0));
}

TEST(ImageControlTest, PixelAccessNeedsABitmap) {
  ImageControl control;
  control.resize(30, 20);
  Bitmap& blank = control.CanvasBitmap();  // an empty picture becomes a blank bitmap of the control's size
  EXPECT_EQ(blank.Width(), 30);
  EXPECT_EQ(blank.Height(), 20);
  EXPECT_EQ(blank.GetPixelFormat(), PixelFormat::pf24bit);

  control.SetGraphic(std::make_unique<Drawing>());
  try {
    // Asking for the pixels of a graphic that has none must throw and not replace it with a blank
    // bitmap; the checks after the catch show that the drawing is still there.
    control.CanvasBitmap();
    FAIL() << "a drawing has no pixels";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Can only modify an image if it contains a bitmap");
  }
  // It is still shown, at its own size.
  const QImage shown = control.ShownImage();
  EXPECT_EQ(shown.size(), QSize(12, 8));
  EXPECT_EQ(shown.pixel(5, 5), qRgb(255, 0, 0));
}

TEST(ImageControlTest, ThePopupOpensAfterTheRightButtonsRelease) {
  QWidget window;
  window.resize(100, 100);
  auto* control = new ImageControl(&window);
  control->resize(60, 60);
  QMenu menu;
  menu.addAction("x");
  control->SetPopupMenu(&menu);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Each handler notes whether the menu is open at that moment. Neither entry may end in " menu",
  // so the menu opens only once the MouseUp handler has run.
  std::vector<std::string> seen;
  QObject::connect(control, &ImageControl::MouseDown, [&](Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
    seen.push_back("down " + std::to_string(x) + "," + std::to_string(y) + (menu.isVisible() ? " menu" : ""));
  });
  QObject::connect(control, &ImageControl::MouseUp, [&](Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
    seen.push_back("up " + std::to_string(x) + "," + std::to_string(y) + (menu.isVisible() ? " menu" : ""));
  });
  QTest::mousePress(control, Qt::RightButton, {}, QPoint(10, 12));
  // The release lies outside the 60 x 60 control. Its position must arrive unclamped, and the menu
  // still opens.
  QTest::mouseRelease(control, Qt::RightButton, {}, QPoint(-5, 70));
  EXPECT_EQ(seen, (std::vector<std::string>{"down 10,12", "up -5,70"}));
  EXPECT_TRUE(menu.isVisible());
  menu.close();
  QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_FALSE(menu.isVisible());
}

TEST(MdiChildTest, TheSystemMenuOffersNoSizeForAFormThatCannotBeResized) {
  QMdiArea area;
  area.resize(400, 300);
  auto* form = new TMdiChildForm(&area, 60, 40);
  QStringList offered;
  for (QAction* a : form->systemMenu()->actions())
    if (a->isVisible() && !a->isSeparator()) offered << a->text();
  // The names are looked up through QMdiSubWindow::tr, as Qt does for its own menu, so the
  // comparison does not depend on the language in use.
  EXPECT_FALSE(offered.contains(QMdiSubWindow::tr("&Size"))) << offered.join("|").toStdString();
  EXPECT_TRUE(offered.contains(QMdiSubWindow::tr("&Move")));
  EXPECT_TRUE(offered.contains(QMdiSubWindow::tr("&Close")));
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
}

TEST(MdiChildTest, TheCaptionShowsWholeAsATipOverTheCaptionBar) {
  QMdiArea area;
  area.resize(400, 300);
  area.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
  auto* form = new TMdiChildForm(&area, 20, 20);
  const QString caption = QString::fromUtf8("Somente Warp; Imagem Fonte (1/4)");
  form->setWindowTitle(caption);
  // Half the height above the client area lies within the caption bar.
  const QPoint onCaption(6, form->Client()->y() / 2);
  // The event is sent straight to the form, which avoids waiting for Qt's hover delay.
  QHelpEvent help(QEvent::ToolTip, onCaption, form->mapToGlobal(onCaption));
  QApplication::sendEvent(form, &help);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), caption);
  // The tip belongs to the whole application, so it is hidden before another test can meet it.
  QToolTip::hideText();
}

// The caption bar's label and close button as the style lays them out on the form.
QRect TitleBarPart(TMdiChildForm& form, QStyle::SubControl part) {
  QStyleOptionTitleBar bar;
  bar.initFrom(&form);
  bar.text = form.windowTitle();
  bar.titleBarFlags = form.windowFlags();
  bar.subControls = QStyle::SC_All;
  // Qt's bar lies within a border of 4 pixels.
  const int height = form.style()->pixelMetric(QStyle::PM_TitleBarHeight, &bar, &form);
  bar.rect = QRect(4, 4, form.width() - 8, height);
  return form.style()->subControlRect(QStyle::CC_TitleBar, &bar, part, &form);
}

// The form may be wider than asked for, but only as far as its caption needs, and its height never
// follows. An empty title, or a width with room enough, leaves the width as given.
TEST(MdiChildTest, ASmallFormWidensUntilItsCaptionReadsWholeBesideItsCloseButton) {
  QMdiArea area;
  area.resize(600, 400);
  area.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
  const QFontMetrics caption(QApplication::font("QMdiSubWindowTitleBar"));
  struct Case {
    int width;
    const char* title;
    bool widened;
  };
  for (const Case& c : {Case{64, "Imagem Destino", true}, Case{64, "Somente Warp; Imagem Fonte (12/30)", true},
                        Case{300, "Imagem Fonte", false}, Case{64, "", false}}) {
    // QPointer turns null by itself when the form is deleted, which is how the test learns that
    // the close button worked.
    QPointer<TMdiChildForm> form = new TMdiChildForm(&area, c.width, 64);
    form->setWindowTitle(QString::fromUtf8(c.title));
    EXPECT_EQ(form->ClientWidth() > c.width, c.widened) << c.title;
    EXPECT_EQ(form->ClientHeight(), 64) << c.title;
    EXPECT_GE(TitleBarPart(*form, QStyle::SC_TitleBarLabel).width(), caption.horizontalAdvance(form->windowTitle()))
        << c.title;
    // Setting the width again keeps the caption whole; a wider width is taken as it is.
    form->SetClientWidth(c.width);
    EXPECT_EQ(form->ClientWidth() > c.width, c.widened) << c.title;
    form->SetClientWidth(400);
    EXPECT_EQ(form->ClientWidth(), 400) << c.title;
    // Back to the narrow width, so the close button is tested where room is shortest.
    form->SetClientWidth(c.width);
    // The close button lies on the form and closes it.
    const QRect close = TitleBarPart(*form, QStyle::SC_TitleBarCloseButton);
    EXPECT_TRUE(form->rect().contains(close)) << c.title;
    QTest::mouseMove(form, close.center());
    QTest::mouseClick(form, Qt::LeftButton, {}, close.center());
    // Closing leaves the deletion to a posted event. No event loop runs here to deliver it, so it
    // is sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull()) << c.title;
    // Does nothing once the form is gone; if closing failed, this removes the form before the next
    // case.
    delete form.data();
  }
}

TEST(UpDownTest, TextThatIsNotUsedGivesWayToThePositionInUse) {
  QWidget window;
  auto* edit = new QLineEdit(&window);
  auto* other = new QLineEdit(&window);
  other->move(0, 40);
  auto* upDown = new TUpDown(4, 30, 5, &window);
  upDown->move(100, 0);
  upDown->SetAssociate(edit);
  window.show();
  window.activateWindow();
  // Focus changes reach the edit boxes only in an active window, and the cases below depend on
  // them.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  struct Case {
    const char* typed;
    const char* shown;
  };
  // Leaving the box.
  for (const Case& c : {Case{"99", "5"}, Case{"abc", "5"}, Case{"2", "5"}, Case{"12", "12"}, Case{" 07", "7"}}) {
    edit->setFocus();
    edit->setText(c.typed);
    other->setFocus();
    EXPECT_EQ(edit->text(), c.shown) << c.typed;
  }
  // A command reading the position.
  edit->setFocus();
  edit->setText("3");
  // The focus has not left the box, so reading the position must itself settle the text. 3 is
  // below the range, and the 7 of the last case stays.
  EXPECT_EQ(upDown->Position(), 7);
  EXPECT_EQ(edit->text(), "7");
}

TEST(QtInteractionTest, FiltersBecomeQtNameFilters) {
  struct Case {
    const char* filter;
    QStringList expected;
  };
  const Case cases[] = {
      {"Arquivo de Malha do Quimerix (*.msh)|*.msh", {"Arquivo de Malha do Quimerix (*.msh)"}},
      {"All (*.bmp;*.ico)|*.bmp;*.ico|Bitmaps (*.bmp)|*.bmp", {"All (*.bmp *.ico)", "Bitmaps (*.bmp)"}},
      {"Plain|*.a;*.b", {"Plain (*.a *.b)"}},
      {"", {}},
  };
  // The patterns after the bar replace those in the label's brackets, with spaces for semicolons.
  // A label without brackets gets them added, as Plain does, and an empty filter gives no entry.
  for (const Case& c : cases) EXPECT_EQ(QtNameFilters(c.filter), c.expected) << c.filter;
}

TEST(QtInteractionTest, TheErrorReportIsTitledWithTheProgramAndEndsWithAFullStop) {
  QtInteraction qt;
  struct Case {
    std::string text, shown;
  };
  for (const Case& c : {Case{"Cannot open file x", "Cannot open file x."}, Case{"Done.", "Done."}}) {
    QString title, text;
    // The action is set up before ReportError is called, because that call does not return until
    // the box is closed.
    WhenModal<QMessageBox>([&](QMessageBox* box) {
      title = box->windowTitle();
      text = box->text();
      box->accept();
    });
    qt.ReportError(c.text);
    EXPECT_EQ(title, "Quimerix 2.5");
    EXPECT_EQ(text.toStdString(), c.shown);
  }
  QMessageBox::Icon icon{};
  QList<QAbstractButton*> buttons;
  QString title;
  WhenModal<QMessageBox>([&](QMessageBox* box) {
    icon = box->icon();
    buttons = box->buttons();
    title = box->windowTitle();
    box->accept();
  });
  qt.ShowError("A altura");
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(buttons.size(), 1);
  EXPECT_EQ(title, "Quimerix 2.5");  // a user error carries the report's title
}

TEST(QtInteractionTest, FileDialogsOpenWideEnoughForTheirColumns) {
  QTemporaryDir dir;
  QtInteraction qt;
  // The same checks run on the open, save, picture and folder dialogs in turn; only the last may
  // be limited to folders.
  for (int kind = 0; kind < 4; ++kind) {
    QSize size;
    bool own = false, fits = false, folders = false;
    QList<QHeaderView::ResizeMode> modes;
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
      // The dialog must be Qt's own, since the columns are read from its tree view and a system
      // dialog has none to find.
      own = dialog->testOption(QFileDialog::DontUseNativeDialog);
      folders = dialog->fileMode() == QFileDialog::Directory && dialog->testOption(QFileDialog::ShowDirsOnly);
      size = dialog->size();
      if (auto* view = dialog->findChild<QTreeView*>()) {
        for (int column = 0; column < view->header()->count(); ++column) modes << view->header()->sectionResizeMode(column);
        fits = view->header()->length() <= view->viewport()->width();
      }
      dialog->reject();
    });
    const FileDialogRequest request{"Bitmaps (*.bmp)|*.bmp", "bmp", ""};
    if (kind == 0) qt.OpenDialog(request);
    if (kind == 1) qt.SaveDialog(request);
    if (kind == 2) qt.OpenPictureDialog(request);
    if (kind == 3) qt.FolderDialog("Salvar todos os quadros");
    EXPECT_TRUE(own) << kind;
    EXPECT_EQ(folders, kind == 3) << kind;
    EXPECT_GE(size.width(), 800) << kind;
    EXPECT_GE(size.height(), 500) << kind;
    // Stops here if no view was found, as modes would then be empty and the next line would read
    // past its end.
    ASSERT_EQ(modes.size(), 4) << kind;
    EXPECT_EQ(modes[0], QHeaderView::Stretch) << kind;
    for (int column = 1; column < 4; ++column) EXPECT_EQ(modes[column], QHeaderView::ResizeToContents) << kind;
    EXPECT_TRUE(fits) << kind;
  }
}

TEST(QtInteractionTest, TheSaveDialogAddsTheDefaultExtension) {
  QTemporaryDir dir;
  QtInteraction qt;
  struct Case {
    const char* typed;
    const char* chosen;
  };
  // The default extension is added only to a name that has none, so frame.dat keeps its own.
  for (const Case& c : {Case{"frame", "frame.msh"}, Case{"frame.dat", "frame.dat"}}) {
    QStringList filters;
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
      filters = dialog->nameFilters();
      dialog->setDirectory(dir.path());
      dialog->selectFile(c.typed);
      // accept() is protected in QFileDialog, so it is invoked by name.
      QMetaObject::invokeMethod(dialog, "accept");
    });
    auto chosen = qt.SaveDialog({"Arquivo de Malha do Quimerix (*.msh)|*.msh", "msh", ""});
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, dir.filePath(c.chosen).toStdString());
    EXPECT_EQ(filters, QStringList({"Arquivo de Malha do Quimerix (*.msh)"}));
  }
  WhenModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
  EXPECT_FALSE(qt.OpenDialog({"Bitmaps (*.bmp)|*.bmp", "", ""}).has_value());
}

TEST(QtInteractionTest, TheHourglassIsTheApplicationCursorUntilSetBack) {
  QtInteraction qt;
  qt.SetCursor(Cursor::HourGlass);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  // Qt keeps override cursors on a stack. Setting the hourglass twice must not stack two, or the
  // single return to the default would leave one in force.
  qt.SetCursor(Cursor::HourGlass);
  qt.SetCursor(Cursor::Default);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Guarded must let neither exception out, or the test would end at the first. The guard is not
// handed ui, yet the reports reach it, so ui has to be constructed before the guarded calls.
// Running out of memory is reported in the program's own words, and both texts end with a full
// stop.
TEST(GuardTest, AnErrorInAnyHandlerGoesToTheDefaultReport) {
  ScriptedInteraction ui;
  Guarded([] { throw EZeroDivide("Floating point division by zero"); });
  Guarded([] { throw std::bad_alloc(); });
  EXPECT_EQ(ui.reports, (std::vector<std::string>{"Floating point division by zero.", "Out of memory."}));
}

}  // namespace
}  // namespace qx::test
