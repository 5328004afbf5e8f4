// The main window: menus, tool bar, opening the two pictures, the sequence commands' guard,
// the mesh-size spinner, the close commands and the About dialog.
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolButton>
#include <cstdio>

#include "AppTestSupport.h"
#include "app/AboutUnit.h"
#include "qt/GroupBox.h"
#include "qt/ImageControl.h"
#include "qt/MdiChild.h"
#include "qt/UpDown.h"
#include "sequences/SequenceTexts.h"
#include "warptool/window/WarpUnit.h"

namespace qx::test {
namespace {

// Drives the real main window through the AppTest fixture: menu actions are triggered, tool
// buttons and spinners clicked, and the effects read back from the child windows, the commands'
// enabled state and the gauge. Dialogs are scripted through the fixture's ui object, which hands
// out queued answers and records requests, errors, reports and cursor changes, so a test that
// repeats an action clears those lists between passes. Opening a picture disables its own command
// until that window closes, so loops close everything before or after a pass. Q turns UTF-8
// literals into QString for the accented captions.
QString Q(const char* s) { return QString::fromUtf8(s); }

TEST_F(AppTest, MenusCarryTheirCaptionsAndAccessKeys) {
  QStringList top;
  for (QAction* a : principal->menuBar()->actions()) top << a->text();
  EXPECT_EQ(top, QStringList({"&Arquivo", "Ferramentas", "&Janela", "&Sobre"}));

  QStringList arquivo;
  // A separator is written as "-" so that its place in the menu is compared along with the
  // captions.
  for (QAction* a : principal->Arquivo1->actions()) arquivo << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(arquivo, QStringList({"Abrir imagem &fonte...", "Abrir imagem &destino...", Q("Exportar &vídeo..."),
                                  "Salvar todos os &quadros...", "Salvar &projeto...", "Abrir p&rojeto...", "-",
                                  "F&echar", "&Sair do programa"}));
  QStringList fechar;
  for (QAction* a : principal->Fechar1->actions()) fechar << a->text();
  EXPECT_EQ(fechar, QStringList({"&Todos", "Todos( Menos imagens originais)"}));
  EXPECT_EQ(principal->Abrir1->text(), "Warping");
  EXPECT_TRUE(principal->Abrir1->isEnabled());
  EXPECT_EQ(principal->Sobre2->text(), "Sobre");
  EXPECT_TRUE(principal->LerImagemFonte1->isEnabled());
  EXPECT_TRUE(principal->LerImagemDestino1->isEnabled());
  EXPECT_EQ(principal->windowTitle(), "Quimerix 2.5");
}

TEST_F(AppTest, ToolBarHoldsButtonsSpinnersAndGauge) {
  EXPECT_EQ(principal->SpeedButton2->text(), "Morph");
  EXPECT_EQ(principal->SpeedButton3->text(), "Warp");
  EXPECT_EQ(principal->SpeedButton1->text(), "Cross");
  for (QToolButton* b : {principal->SpeedButton1, principal->SpeedButton2, principal->SpeedButton3}) {
    EXPECT_EQ(b->size(), QSize(42, 39));
    // QIcon gives a null pixmap when it holds no picture, so this fails for a button left without
    // its icon.
    EXPECT_FALSE(b->icon().pixmap(16, 16).isNull());
  }
  EXPECT_EQ(principal->GroupBoxFrames->title(), Q(" Número de Frames "));
  EXPECT_EQ(principal->GroupBoxMalha->title(), Q(" Tamanho da Malha "));
  EXPECT_EQ(principal->GroupBoxProgresso->title(), "Progresso");
  EXPECT_EQ(principal->GroupBoxFrames->size(), QSize(114, 39));
  EXPECT_EQ(principal->GroupBoxProgresso->size(), QSize(111, 39));
  // The edit and its spinner touch: 31 + 34 = 65, the left side of UpDown2. Both are 21 high from
  // Y = 13, so moving or widening one means moving the other.
  EXPECT_EQ(principal->Edit2->geometry(), QRect(31, 13, 34, 21));
  EXPECT_EQ(principal->UpDown2->geometry(), QRect(65, 13, 15, 21));
  EXPECT_EQ(principal->Gauge1->geometry(), QRect(16, 14, 81, 17));
  EXPECT_EQ(principal->Edit2->text(), "5");
  EXPECT_EQ(principal->Edit1->text(), "4");
  EXPECT_EQ(principal->Gauge1->value(), 0);
  EXPECT_EQ(principal->MdiArea()->background().color(), QColor(0x80, 0x80, 0x80));
}

TEST_F(AppTest, TheSequenceButtonsSayWhatTheyDo) {
  for (QToolButton* b : {principal->SpeedButton2, principal->SpeedButton3, principal->SpeedButton1}) {
    // The hint has to open with the button's own caption, as in "Morph: ", so renaming a button
    // means changing its hint too.
    EXPECT_TRUE(b->toolTip().startsWith(b->text() + ": ")) << b->toolTip().toStdString();
    EXPECT_TRUE(b->toolTip().contains(Q("imagem fonte"))) << b->toolTip().toStdString();
  }
}

TEST_F(AppTest, GroupCaptionsStandOnTheFrameLineWithTheControlsInside) {
  struct Case {
    GroupBox* box;
    std::vector<QWidget*> inside;
  };
  const Case cases[] = {{principal->GroupBoxFrames, {principal->Edit2, principal->UpDown2}},
                        {principal->GroupBoxMalha, {principal->Edit1, principal->UpDown1}},
                        {principal->GroupBoxProgresso, {principal->Gauge1}}};
  for (const Case& c : cases) {
    const std::string name = c.box->title().toStdString();
    const QRect frame = c.box->FrameRect(), caption = c.box->CaptionRect();
    // The frame starts at half the caption's height rather than at the top of the box, which is
    // what puts the caption on the line.
    EXPECT_EQ(frame.top(), caption.center().y()) << name;
    // QRect's bottom is top + height - 1, so the last row of pixels in the box is height() - 1.
    EXPECT_EQ(frame.bottom(), c.box->height() - 1) << name;
    EXPECT_LT(caption.right(), frame.right()) << name;
    EXPECT_EQ(c.box->CaptionFont(), principal->GroupBoxFrames->CaptionFont()) << name;
    for (QWidget* w : c.inside) {
      EXPECT_GT(w->geometry().top(), frame.top()) << name;
      // Shrinking the frame by one pixel on each side leaves out the line itself, so a control
      // that merely touches the line fails.
      EXPECT_TRUE(frame.adjusted(1, 1, -1, -1).contains(w->geometry())) << name;
    }
    // The frame's top line shows left of the caption and is cut where the caption stands,
    // its leading blank included.
    const QImage shown = c.box->grab().toImage();
    // The pixel at X = 3 is the reference colour of the line. The same row must show it again near
    // the right end, and must not show it one pixel into the caption.
    const QRgb line = shown.pixel(3, frame.top());
    EXPECT_EQ(shown.pixel(frame.right() - 3, frame.top()), line) << name;
    EXPECT_NE(shown.pixel(caption.left() + 1, frame.top()), line) << name;
  }
}

TEST_F(AppTest, SpinnersStopAtTheirLimitsAndReadOnlyValidText) {
  struct Case {
    TUpDown* upDown;
    QLineEdit* edit;
    int min, max;
  };
  // Frames run from 4 to 30 and the mesh from 4 to 15. The same steps serve both spinners because
  // they share the minimum and the texts tried below are invalid for both.
  for (const Case& c : {Case{principal->UpDown2, principal->Edit2, 4, 30}, Case{principal->UpDown1, principal->Edit1, 4, 15}}) {
    c.upDown->SetPosition(c.max);
    // The spinner is 15 wide and 21 high, so (7, 3) falls on the up arrow and (7, 18) on the down
    // arrow.
    QTest::mouseClick(c.upDown, Qt::LeftButton, {}, QPoint(7, 3));
    EXPECT_EQ(c.upDown->Position(), c.max) << "no wrap at the top";
    c.upDown->SetPosition(c.min);
    QTest::mouseClick(c.upDown, Qt::LeftButton, {}, QPoint(7, 18));
    EXPECT_EQ(c.upDown->Position(), c.min) << "no wrap at the bottom";
    // One step up from the minimum shows that the arrows do work and that the edit follows. It
    // also leaves the position at 5, a value that the rejected texts below must not disturb.
    QTest::mouseClick(c.upDown, Qt::LeftButton, {}, QPoint(7, 3));
    EXPECT_EQ(c.edit->text().toInt(), c.min + 1);
    // Not a number, empty, just under the minimum of 4, above both maxima, and negative. Each
    // stays in the edit as typed while the position keeps its last valid value, 5.
    for (const char* typed : {"x", "", "3", "99", "-5"}) {
      c.edit->setText(typed);
      EXPECT_EQ(c.upDown->Position(), c.min + 1) << typed;
    }
    // Valid text is taken as soon as it is set, without Enter or a loss of focus, and the maximum
    // itself counts as valid.
    c.edit->setText(QString::number(c.max));
    EXPECT_EQ(c.upDown->Position(), c.max);
  }
}

struct SizeCase {
  int width, height;
  bool accepted;
};

TEST_F(AppTest, PicturesOfMoreThan340PixelsAreRejected) {
  // The limit holds for each side on its own and includes 340. 341 x 10 is refused although it has
  // far fewer pixels than 340 x 340.
  for (const SizeCase& c : {SizeCase{340, 340, true}, SizeCase{341, 10, false}, SizeCase{10, 341, false}}) {
    ui.errors.clear();
    TImagemComMalha* w = OpenFonte(Bmp(c.width, c.height));
    // The pointer is non-null even for a refused picture, but that window is being closed, so its
    // members are read in the accepted branch alone.
    ASSERT_NE(w, nullptr);
    if (c.accepted) {
      EXPECT_TRUE(ui.errors.empty());
      EXPECT_FALSE(principal->LerImagemFonte1->isEnabled());
      EXPECT_EQ(Captions(), QStringList({"Imagem Fonte"}));
      EXPECT_EQ(w->ClientWidth(), c.width);
      EXPECT_EQ(w->ClientHeight(), c.height);
      EXPECT_EQ(w->Malha.Colunas, 4);
    } else {
      EXPECT_EQ(ui.errors, std::vector<std::string>{kImagemGrandeDemais}) << c.width << "x" << c.height;
      EXPECT_TRUE(principal->LerImagemFonte1->isEnabled());
      // An empty list means no window at all; a window without a caption would appear as an empty
      // string.
      EXPECT_TRUE(Captions().isEmpty());
    }
    // Closing the accepted picture enables the open command again, which the next size needs.
    principal->Todos1->trigger();
    EXPECT_TRUE(Captions().isEmpty());
  }
}

// Which window goes depends on the order of opening, not on its role, so both orders are run. One
// row of difference, 150 against 151, is enough.
TEST_F(AppTest, ThePictureOpenedSecondIsClosedOnASizeMismatch) {
  for (bool destinoFirst : {true, false}) {
    ui.errors.clear();
    const std::string first = Bmp(200, 150), second = Bmp(200, 151);
    if (destinoFirst) {
      OpenDestino(first);
      OpenFonte(second);
    } else {
      OpenFonte(first);
      OpenDestino(second);
    }
    EXPECT_EQ(ui.errors, std::vector<std::string>{msg::DifferentPictureSizes});
    EXPECT_EQ(Captions(), QStringList({destinoFirst ? "Imagem Destino" : "Imagem Fonte"}));
    // With the destination first, the source is the one closed: its command is enabled again while
    // the destination's stays disabled. The other order gives the reverse.
    EXPECT_EQ(principal->LerImagemFonte1->isEnabled(), destinoFirst);
    EXPECT_EQ(principal->LerImagemDestino1->isEnabled(), !destinoFirst);
    principal->Todos1->trigger();
  }
}

TEST_F(AppTest, WindowsArePlacedCaptionedAndMeshed) {
  TImagemComMalha* fonte = OpenFonte(Bmp(200, 150));
  TImagemComMalha* destino = OpenDestino(Bmp(200, 150, "other.bmp"));
  ASSERT_TRUE(fonte && destino);
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_EQ(fonte->windowTitle(), "Imagem Fonte");
  EXPECT_EQ(destino->windowTitle(), "Imagem Destino");
  EXPECT_EQ(fonte->pos(), QPoint(0, 0));
  EXPECT_EQ(destino->pos(), QPoint(210, 0));
  EXPECT_FALSE(principal->LerImagemFonte1->isEnabled());
  EXPECT_FALSE(principal->LerImagemDestino1->isEnabled());
  EXPECT_EQ(fonte->MalhaImagem->size(), QSize(200, 150));
  // The last node of the 4 x 4 mesh lies on the picture's last pixel, (200 - 1, 150 - 1), not on
  // its width and height.
  EXPECT_EQ(fonte->Malha.Pontos[3][3], (TPoint{199, 149}));
  ASSERT_EQ(ui.openRequests.size(), 2u);
  EXPECT_EQ(ui.openRequests[0].filter,
            "All (*.bmp;*.ico;*.emf;*.wmf)|*.bmp;*.ico;*.emf;*.wmf|Bitmaps (*.bmp)|*.bmp|Icons (*.ico)|*.ico|"
            "Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf|"
            "Other pictures (*.png;*.jpg;*.jpeg;*.gif)|*.png;*.jpg;*.jpeg;*.gif");
  EXPECT_EQ(ui.openRequests[0].defaultExt, "");
}

TEST_F(AppTest, CancellingTheOpenDialogOpensNothing) {
  principal->LerImagemFonte1->trigger();  // the script answers "cancel"
  EXPECT_TRUE(Children().isEmpty());
  EXPECT_TRUE(principal->LerImagemFonte1->isEnabled());
}

TEST_F(AppTest, AnUnreadableFileLeavesAnEmptyWindowAndTheCommandEnabled) {
  const std::string damaged = Path("damaged.bmp");
  FILE* f = std::fopen(damaged.c_str(), "wb");
  std::fputs("BM this is no bitmap", f);
  std::fclose(f);
  // Three ways to fail: content that is no bitmap, a file that does not exist, and an extension
  // that is not known. Each gives exactly one report and leaves a window without a caption.
  for (const std::string& path : {damaged, Path("missing.bmp"), Path("picture.xyz")}) {
    ui.reports.clear();
    OpenFonte(path);
    ASSERT_EQ(ui.reports.size(), 1u) << path;
    EXPECT_EQ(ui.reports[0].back(), '.');
    EXPECT_TRUE(principal->LerImagemFonte1->isEnabled());
  }
  // The reports are cleared on each pass, so this is the message of the last path, picture.xyz.
  EXPECT_EQ(ui.reports[0], "Unknown picture file extension (.xyz).");
  EXPECT_EQ(Captions(), QStringList({"", "", ""}));
  // Closing the empty windows changes neither command.
  OpenDestino(Bmp(20, 20));
  for (QMdiSubWindow* w : Children())
    if (w->windowTitle().isEmpty()) w->close();
  EXPECT_EQ(Captions(), QStringList({"Imagem Destino"}));
  // The empty windows never took the source's place, so closing them leaves its command enabled,
  // and the destination's stays disabled because its picture is still open.
  EXPECT_TRUE(principal->LerImagemFonte1->isEnabled());
  EXPECT_FALSE(principal->LerImagemDestino1->isEnabled());
}

// The window a failed open leaves has no mesh: resetting or saving it does nothing (no
// dialog, no file, no message), as a grid of no nodes.
TEST_F(AppTest, ResettingOrSavingTheMeshOfAnEmptyWindowDoesNothing) {
  OpenFonte(Path("missing.bmp"));
  ASSERT_EQ(ui.reports.size(), 1u);
  const QList<QMdiSubWindow*> children = Children();
  ASSERT_EQ(children.size(), 1);
  auto* vazia = qobject_cast<TImagemComMalha*>(children[0]);
  ASSERT_NE(vazia, nullptr);
  const TMalha before = vazia->Malha;
  // Zero columns is how a window without a picture is told apart; a loaded one has at least 4.
  ASSERT_EQ(before.Colunas, 0);
  for (QAction* command : {vazia->IniciarMalha1, vazia->SalvarMalha1}) {
    SCOPED_TRACE(command->text().toStdString());
    ui.reports.clear();
    ui.saveAnswers = {Path("vazia")};  // what a dialog would be answered, were one shown
    command->trigger();
    EXPECT_TRUE(ui.reports.empty()) << ui.reports[0];
    EXPECT_TRUE(ui.errors.empty());
    EXPECT_TRUE(ui.saveRequests.empty());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("vazia.msh"))));
    EXPECT_EQ(vazia->Malha, before);
    EXPECT_FALSE(vazia->Desfazer1->isEnabled());
  }
  // No dialog took the answer queued in the last pass, so it is removed here.
  ui.saveAnswers.clear();
}

TEST_F(AppTest, SequencesNeedBothPictures) {
  const std::string a = Bmp(30, 20), b = Bmp(30, 20, "b.bmp");
  // Pass 0 has no picture, pass 1 the source alone, pass 2 the destination alone. Closing
  // everything first keeps the source of pass 1 from completing the pair in pass 2.
  for (int opened = 0; opened < 3; ++opened) {
    principal->Todos1->trigger();
    if (opened == 1) OpenFonte(a);
    if (opened == 2) OpenDestino(b);
    const int before = int(Children().size());
    for (QToolButton* button : {principal->SpeedButton2, principal->SpeedButton3, principal->SpeedButton1}) {
      ui.errors.clear();
      ui.cursors.clear();
      button->click();
      EXPECT_EQ(ui.errors, std::vector<std::string>{kFaltamImagens}) << button->text().toStdString();
      // The guard stops the command before any cursor change, so a refused sequence leaves neither
      // a busy cursor nor a new window.
      EXPECT_TRUE(ui.cursors.empty());
      EXPECT_EQ(int(Children().size()), before);
    }
  }
}

// The regular n x n grid of a width x height picture, for comparison.
TMalha Regular(int n, int width, int height) {
  // Zeroed first, so that any entry IniciaMalha might leave alone has a known value when whole
  // meshes are compared.
  TMalha m{};
  IniciaMalha(m, n, width, height);
  return m;
}

TEST_F(AppTest, AReleaseOverTheMeshSpinnerResetsBothMeshesEvenAtItsLimit) {
  TImagemComMalha* fonte = OpenFonte(Bmp(120, 90));
  TImagemComMalha* destino = OpenDestino(Bmp(120, 90, "d.bmp"));
  principal->UpDown1->SetPosition(15);
  fonte->Malha.Pontos[1][1] = {50, 50};
  destino->Malha.Pontos[2][2] = {7, 7};
  // The position cannot go past 15, so nothing changes in the spinner. The release alone must
  // rebuild both meshes, from the 4 columns they were opened with to 15, discarding the two moved
  // nodes.
  QTest::mouseClick(principal->UpDown1, Qt::LeftButton, {}, QPoint(7, 3));  // up arrow at 15
  EXPECT_EQ(principal->UpDown1->Position(), 15);
  EXPECT_EQ(fonte->Malha, Regular(15, 120, 90));
  EXPECT_EQ(destino->Malha.Colunas, 15);
  EXPECT_EQ(destino->Malha.Pontos[2][2], Regular(15, 120, 90).Pontos[2][2]);
}

TEST_F(AppTest, TypingTheMeshSizeResetsNoMeshButTheNextPictureUsesIt) {
  TImagemComMalha* fonte = OpenFonte(Bmp(120, 90));
  fonte->Malha.Pontos[1][1] = {50, 50};
  principal->Edit1->clear();
  // The edit passes through "" and "1", both invalid, before "10" is accepted. Up then gives 11
  // and Down returns to 10, the size the destination gets below, while the source keeps its 4
  // columns and its moved node.
  QTest::keyClicks(principal->Edit1, "10");
  QTest::keyClick(principal->Edit1, Qt::Key_Up);  // the keyboard steps without resetting either
  EXPECT_EQ(principal->Edit1->text(), "11");
  EXPECT_EQ(fonte->Malha.Colunas, 4);
  EXPECT_EQ(fonte->Malha.Pontos[1][1], (TPoint{50, 50}));
  QTest::keyClick(principal->Edit1, Qt::Key_Down);
  TImagemComMalha* destino = OpenDestino(Bmp(120, 90, "d.bmp"));
  EXPECT_EQ(destino->Malha, Regular(10, 120, 90));
  EXPECT_EQ(fonte->Malha.Pontos[1][1], (TPoint{50, 50}));
}

TEST_F(AppTest, CloseCommandsTellTheImageWindowsByTheirWholeCaption) {
  OpenFonte(Bmp(40, 30));
  OpenDestino(Bmp(40, 30, "d.bmp"));
  // Near misses that must all be closed: the caption inside a longer one, in lower case, and with
  // a trailing blank, besides one that is unrelated. A search for part of the text, or one
  // ignoring case or blanks, would spare some of them.
  for (const char* caption : {"Somente Warp; Imagem Fonte (1/4)", "imagem fonte", "Imagem Destino ", "Animação"})
    (new TMdiChildForm(principal->MdiArea(), 40, 30))->setWindowTitle(Q(caption));
  // Set away from 0 so that the reset by the close command can be seen.
  principal->SetGauge(60);

  principal->TodosMenosimagensfontes1->trigger();
  EXPECT_EQ(Captions(), QStringList({"Imagem Fonte", "Imagem Destino"}));
  EXPECT_EQ(principal->Gauge1->value(), 0);
  EXPECT_FALSE(principal->LerImagemFonte1->isEnabled());
  EXPECT_FALSE(principal->LerImagemDestino1->isEnabled());

  principal->SetGauge(60);
  // This command takes the image windows as well, which is why both open commands come back,
  // unlike after the command above.
  principal->Todos1->trigger();
  EXPECT_TRUE(Children().isEmpty());
  EXPECT_EQ(principal->Gauge1->value(), 0);
  EXPECT_TRUE(principal->LerImagemFonte1->isEnabled());
  EXPECT_TRUE(principal->LerImagemDestino1->isEnabled());
}

TEST_F(AppTest, WarpingOpensEachPictureInANewWindowOfItsSizeWithNoLimit) {
  ui.openAnswers.push_back(std::nullopt);
  principal->Abrir1->trigger();
  EXPECT_TRUE(Children().isEmpty()) << "cancelled";

  // 400 x 350 would be refused as a source or destination picture, where a side may have at most
  // 340 pixels.
  for (const std::string& path : {Bmp(400, 350), Bmp(20, 10)}) {
    ui.openAnswers.push_back(path);
    principal->Abrir1->trigger();
  }
  QList<QMdiSubWindow*> windows = Children();
  ASSERT_EQ(windows.size(), 2);
  auto* big = qobject_cast<TWarp*>(windows[0]);
  auto* small = qobject_cast<TWarp*>(windows[1]);
  ASSERT_TRUE(big && small);
  EXPECT_EQ(big->windowTitle(), "Image Warping");
  EXPECT_EQ(QSize(big->ClientWidth(), big->ClientHeight()), QSize(400, 350));
  EXPECT_EQ(small->Image1->size(), QSize(20, 10));
  EXPECT_EQ(small->ClientHeight(), 10);
  EXPECT_EQ(principal->MdiArea()->activeSubWindow(), small);
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_TRUE(principal->LerImagemFonte1->isEnabled()) << "the pictures' commands are untouched";

  // A file the loader cannot read is reported and leaves no window behind.
  const std::string bad = Path("bad.bmp");
  FILE* f = std::fopen(bad.c_str(), "wb");
  std::fputs("BMnot a picture", f);
  std::fclose(f);
  ui.openAnswers.push_back(bad);
  principal->Abrir1->trigger();
  // Still the two windows from before, unlike a failed open of a source picture, which leaves an
  // empty one.
  EXPECT_EQ(Children().size(), 2);
  EXPECT_EQ(ui.reports, std::vector<std::string>({"Bitmap image is not valid."}));

  // "Image Warping" is not one of the two captions this command spares.
  principal->TodosMenosimagensfontes1->trigger();
  EXPECT_TRUE(Children().isEmpty()) << "warping windows close with the others";
}

TEST_F(AppTest, ClosingTheDestinationWindowReenablesOnlyItsCommand) {
  TImagemComMalha* destino = OpenDestino(Bmp(40, 30));
  OpenFonte(Bmp(40, 30, "f.bmp"));
  // The destination was opened first and is closed first, so the source's command has to stay
  // disabled on account of its own window.
  destino->close();
  EXPECT_TRUE(principal->LerImagemDestino1->isEnabled());
  EXPECT_FALSE(principal->LerImagemFonte1->isEnabled());
  EXPECT_EQ(Captions(), QStringList({"Imagem Fonte"}));
}

TEST_F(AppTest, SobreTwiceShowsTwoAboutDialogs) {
  principal->Sobre2->trigger();
  // The dialog is not modal, so the first call returns with it still open and the second creates
  // another beside it.
  principal->Sobre2->trigger();
  QList<TAboutForm*> abouts = principal->findChildren<TAboutForm*>();
  ASSERT_EQ(abouts.size(), 2);
  for (TAboutForm* about : abouts) {
    EXPECT_TRUE(about->isVisible());
    EXPECT_FALSE(about->isModal());
    EXPECT_EQ(about->windowTitle(), "About");
    EXPECT_EQ(about->size(), QSize(282, 200));
    EXPECT_EQ(about->Memo1->geometry(), QRect(21, 24, 241, 113));
    EXPECT_EQ(about->Button1->geometry(), QRect(104, 160, 75, 25));
    // Version, blank, year and rights, two author lines, blank, two lines for the group, blank.
    const QStringList lines = about->Memo1->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[0], "Quimerix 2.5");
    EXPECT_TRUE(lines[2].contains("2026") && lines[2].contains(Q("Todos os direitos reservados"))) << lines[2].toStdString();
    EXPECT_EQ(lines[4], "Colaboradores do Quimerix");
    for (int i : {1, 5, 8}) EXPECT_TRUE(lines[i].isEmpty()) << i;
    for (int i : {3, 6, 7}) EXPECT_FALSE(lines[i].isEmpty()) << i;
    // Every line whole in the memo: no wrapping, no scroll bar.
    EXPECT_EQ(about->Memo1->document()->blockCount(), 9);
    EXPECT_EQ(about->Memo1->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(about->Memo1->horizontalScrollBar()->maximum(), 0);
    const QFontMetrics metrics(about->Memo1->font());
    for (const QString& line : lines)
      EXPECT_LT(metrics.horizontalAdvance(line), about->Memo1->viewport()->width()) << line.toStdString();
  }
  abouts[0]->Button1->click();
  // The closed dialog is deleted later, not within the click, so pending deletions must run before
  // the children are counted.
  FlushDeletes();
  EXPECT_EQ(principal->findChildren<TAboutForm*>().size(), 1);
}

TEST_F(AppTest, QuitClosesTheMainWindow) {
  principal->Sairdoprograma1->trigger();
  EXPECT_FALSE(principal->isVisible());
}

}  // namespace
}  // namespace qx::test
