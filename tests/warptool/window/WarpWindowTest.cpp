// The warping window driven by the mouse, offscreen: drags, the rubber band, the popup menu,
// saving, failures and two windows side by side.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QMdiArea>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>

#include "WarpTestSupport.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFReader.h"
#include "gif/GIFSubImage.h"
#include "qt/ImageControl.h"
#include "platform/Canvas.h"
#include "platform/Interaction.h"
#include "warptool/WarpPixels.h"
#include "warptool/window/WarpUnit.h"

namespace qx {
namespace {

using namespace warptest;

// Delivers deletions that were queued with deleteLater. Qt's processEvents() leaves DeferredDelete
// events alone when called outside an event loop, so they are sent explicitly first, for any
// receiver. The second call then handles the ordinary events that remain.
void FlushDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

// Gives each test its own MDI area, temporary folder and scripted dialogs. The tests drive a real
// TWarp with mouse events sent to its overlay, then compare its picture with the one WarpPixels
// makes from the same file and points. The windows are children of the area, so tests hold plain
// pointers and don't delete them.
class WarpWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    area = std::make_unique<QMdiArea>();
    area->resize(900, 700);
    area->show();
    // A failed assertion here skips the test body, so no test runs against an area that isn't on
    // screen or without a folder to write to.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(area.get()));
    ASSERT_TRUE(dir.isValid());
  }
  void TearDown() override {
    // Deleting the area deletes the windows still in it. This happens here, with the queued
    // deletions flushed afterwards, so that ui and dir still exist while windows are being
    // destroyed.
    area.reset();
    FlushDeletes();
  }

  std::string Path(const std::string& name) { return dir.filePath(QString::fromStdString(name)).toStdString(); }

  // A coded W x H bitmap file in the given format.
  std::string File(int W, int H, PixelFormat pf = PixelFormat::pf24bit) {
    // Copies the bitmap out of the temporary Picture, which is gone after this statement, so that
    // its format can then be changed.
    Bitmap b = *Coded(W, H).AsBitmap();
    b.SetPixelFormat(pf);
    // Size and format are both in the name, so files of different kinds can coexist in one test.
    // The same arguments give the same name and write the same picture again.
    const std::string path = Path(std::to_string(W) + "x" + std::to_string(H) + "-" + std::to_string(int(pf)) + ".bmp");
    b.SaveToFile(path);
    return path;
  }

  // A warping window on a picture file, as the main window opens one.
  TWarp* Open(const std::string& path) {
    // The area is the parent and owns the window. The pointer is good until the window is closed
    // and flushed, or until TearDown.
    auto* w = new TWarp(area.get());
    w->AbreImagem(path);
    return w;
  }

  // Mouse events go to the overlay, which covers the picture from (0, 0) at the same size, so p is
  // also a picture position.
  static void Press(TWarp* w, QPoint p, Qt::MouseButton b = Qt::LeftButton) {
    QTest::mousePress(w->MalhaImagemFonte, b, {}, p);
  }
  static void Move(TWarp* w, QPoint p) { QTest::mouseMove(w->MalhaImagemFonte, p); }
  static void Release(TWarp* w, QPoint p, Qt::MouseButton b = Qt::LeftButton) {
    QTest::mouseRelease(w->MalhaImagemFonte, b, {}, p);
  }
  // Sends press, a move to the midpoint, a move to the end, and release. From (10, 10) to (20, 10)
  // the moves are at (15, 10) and (20, 10). With equal points the moves stay on the spot and the
  // whole is a click.
  static void Drag(TWarp* w, QPoint from, QPoint to, Qt::MouseButton b = Qt::LeftButton) {
    Press(w, from, b);
    Move(w, (from + to) / 2);
    Move(w, to);
    Release(w, to, b);
  }

  // Refers to the window's current bitmap, not a copy, so a later drag shows through it. The
  // picture must hold a bitmap: for an icon AsBitmap() is null and this must not be called.
  static const Bitmap& PictureOf(TWarp* w) { return *w->Image1->GetPicture().AsBitmap(); }
  // The picture after the same drags through the algorithm alone.
  static Bitmap Expected(const std::string& path, std::initializer_list<std::pair<TPoint, TPoint>> drags) {
    // The drags are applied in order to one picture, each starting from the last one's result.
    // With an empty list this is simply the file as loaded, which is how tests check that nothing
    // changed.
    Picture p, previous;
    p.LoadFromFile(path);
    for (const auto& d : drags) WarpPixels(p, previous, d.first, d.second);
    return *p.AsBitmap();
  }
  // Overlay pixels that are not black.
  static std::vector<TPoint> Lit(TWarp* w) {
    // Collected row by row, left to right. The rubber band test builds its expected list in the
    // same order, so the vectors can be compared directly.
    std::vector<TPoint> out;
    const Bitmap& o = w->MalhaImagemFonte->CanvasBitmap();
    for (int y = 0; y < o.Height(); ++y)
      for (int x = 0; x < o.Width(); ++x)
        if (o.Pixel(x, y) != clBlack) out.push_back({x, y});
    return out;
  }
  // Overlay pixels shown (not see-through) over the picture.
  static std::vector<TPoint> Shown(TWarp* w) {
    // Looks at the image as displayed, by its alpha, while Lit reads the canvas behind it. A black
    // background that stopped being see-through would pass Lit and be caught here.
    std::vector<TPoint> out;
    const QImage image = w->MalhaImagemFonte->ShownImage();
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qAlpha(image.pixel(x, y)) != 0) out.push_back({x, y});
    return out;
  }

  // Stands in for the user: saveAnswers feeds the save dialogs, while saveRequests and reports
  // record the dialogs asked for and the errors shown.
  ScriptedInteraction ui;
  // Removed with its contents when the fixture is destroyed.
  QTemporaryDir dir;
  std::unique_ptr<QMdiArea> area;
};

TEST_F(WarpWindowTest, TheWindowAsDesignedFitsItsPicture) {
  // A window with no picture opened yet, to check the size it has by design.
  auto* fresh = new TWarp(area.get());
  EXPECT_EQ(fresh->windowTitle(), "Image Warping");
  EXPECT_GE(fresh->ClientWidth(), 116);  // or more, where the caption needs it
  EXPECT_LE(fresh->ClientWidth(), 160);
  EXPECT_EQ(fresh->ClientHeight(), 201);
  EXPECT_TRUE(fresh->isVisible());
  EXPECT_FALSE(fresh->Arrastando);

  // No size limit: a picture larger than the image windows take opens at its size.
  for (auto [W, H] : {std::pair{41, 31}, std::pair{500, 360}}) {
    // 41 is narrower than the caption needs, so for it just the lower bound on the width is
    // checked; 500 must match exactly.
    TWarp* w = Open(File(W, H));
    EXPECT_EQ(w->windowTitle(), "Image Warping");
    // The picture's width, or more where the caption needs it.
    if (W >= 130) {
      EXPECT_EQ(w->ClientWidth(), W);
    }
    EXPECT_GE(w->ClientWidth(), W);
    EXPECT_EQ(w->ClientHeight(), H);
    EXPECT_EQ(w->Image1->geometry(), QRect(0, 0, W, H));
    EXPECT_EQ(w->MalhaImagemFonte->geometry(), QRect(0, 0, W, H));
    EXPECT_TRUE(w->Image1->AutoSize());
    EXPECT_TRUE(w->MalhaImagemFonte->Stretch());
    EXPECT_TRUE(w->MalhaImagemFonte->Transparent());
    EXPECT_TRUE(w->MalhaImagemFonte->GetPicture().Empty());  // the overlay shows nothing yet
    EXPECT_EQ(w->MalhaImagemFonte->PopupMenu(), w->PopupMenuImagem);
    QStringList items;
    // Separators have no useful text, so they are written as "-" and the whole menu, order
    // included, compares as one string.
    for (QAction* a : w->PopupMenuImagem->actions()) items << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(items.join("|").toStdString(), "Salvar Imagem...|-|Desfazer|Refazer");
    EXPECT_EQ(w->SaveDialogBMP.defaultExt, "bmp");
    EXPECT_EQ(w->SaveDialogBMP.filter, "BMP File (*.bmp)|*.bmp");
  }
}

TEST_F(WarpWindowTest, AMouseDragWarpsThePictureAndClearsTheOverlay) {
  const std::string file = File(41, 31);
  TWarp* w = Open(file);
  Drag(w, {10, 10}, {20, 10});
  EXPECT_FALSE(w->Arrastando);
  EXPECT_EQ(w->PontoInicial, (TPoint{10, 10}));
  EXPECT_EQ(w->PontoFinal, (TPoint{20, 10}));
  EXPECT_TRUE(PictureOf(w) == Expected(file, {{{10, 10}, {20, 10}}}));
  // The pixel under the release point now shows what was under the press point: its colour decodes
  // to (10, 10).
  EXPECT_EQ(SourceOf(w->Image1->GetPicture(), 20, 10), (TPoint{10, 10}));
  // ImagemAnterior holds the picture from before the drag, here the file as loaded.
  EXPECT_TRUE(*w->ImagemAnterior.AsBitmap() == Expected(file, {}));
  EXPECT_TRUE(Lit(w).empty());
  EXPECT_TRUE(Shown(w).empty());

  // The next drag builds on the first.
  Drag(w, {20, 10}, {25, 20});
  // Both drags are replayed from the file, because the second one must warp the already warped
  // picture.
  EXPECT_TRUE(PictureOf(w) == Expected(file, {{{10, 10}, {20, 10}}, {{20, 10}, {25, 20}}}));
}

TEST_F(WarpWindowTest, TheRubberBandRunsFromTheStartToThePointerOverAnUntouchedPicture) {
  const int W = 41, H = 31;
  const std::string file = File(W, H);
  TWarp* w = Open(file);
  struct Case {
    QPoint from, to;
  } cases[] = {{{5, 5}, {30, 20}}, {{30, 20}, {5, 5}}, {{12, 3}, {12, 25}}, {{6, H - 1}, {0, H - 1}},
               {{0, H - 1}, {20, H - 1}}, {{20, 15}, {-40, 70}}};
  // One window serves all the cases. That works because each ends with a release at its start
  // point, which leaves the picture and the overlay as they were.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from.x() << "," << c.from.y() << " -> " << c.to.x() << "," << c.to.y());
    Press(w, c.from);
    // Draws a first band to another point. If the next move didn't erase it, its pixels would turn
    // up in Lit as extras.
    Move(w, {1, 1});
    Move(w, c.to);
    // The line as the canvas draws it (its end left out), then the bottom-left pixel black.
    Bitmap line(W, H);
    Canvas canvas(line);
    canvas.PenColor = clWhite;
    canvas.MoveTo(c.from.x(), c.from.y());
    canvas.LineTo(c.to.x(), c.to.y());
    // This matters for the line from (0, 30) to (20, 30): it covers x = 0 to 19, and with the
    // corner black the expected pixels are x = 1 to 19. The line that ends at (0, 30) doesn't
    // reach the corner anyway, since the end point is left out.
    line.SetPixel(0, H - 1, clBlack);
    std::vector<TPoint> expected;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (line.Pixel(x, y) == clWhite) expected.push_back({x, y});
    // Without this, an overlay that drew nothing could match an empty expectation.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Lit(w), expected);
    for (TPoint p : Lit(w)) EXPECT_EQ(w->MalhaImagemFonte->CanvasBitmap().Pixel(p.X, p.Y), clWhite);
    EXPECT_EQ(Shown(w), expected);
    EXPECT_TRUE(PictureOf(w) == Expected(file, {}));
    // Released where it started: a click, nothing changes and the band is gone.
    Release(w, c.from);
    EXPECT_TRUE(PictureOf(w) == Expected(file, {}));
    EXPECT_TRUE(Lit(w).empty());
  }
}

TEST_F(WarpWindowTest, AClickAsTheFirstActionChangesNothingAndLeavesTheOverlayClear) {
  const std::string file = File(41, 31);
  TWarp* w = Open(file);
  // Moves and releases without a drag do nothing, not even draw.
  Move(w, {8, 8});
  Release(w, {8, 8});
  // The overlay has no bitmap at all yet, which is stricter than finding it black: no drawing has
  // been started.
  EXPECT_TRUE(w->MalhaImagemFonte->GetPicture().Empty());
  Press(w, {8, 8});
  Release(w, {8, 8});
  EXPECT_FALSE(w->Arrastando);
  EXPECT_TRUE(PictureOf(w) == Expected(file, {}));
  // Pressing did create the overlay's bitmap, so the two checks below look at a real canvas that
  // is black and fully see-through.
  EXPECT_FALSE(w->MalhaImagemFonte->GetPicture().Empty());
  EXPECT_TRUE(Lit(w).empty());
  EXPECT_TRUE(Shown(w).empty());
  EXPECT_TRUE(*w->ImagemAnterior.AsBitmap() == Expected(file, {}));  // the snapshot is taken
}

TEST_F(WarpWindowTest, AnyButtonDragsAndTheRightOneOpensThePopupOnRelease) {
  const std::string file = File(41, 31);
  // A new window for each button, so every drag starts from the unwarped file and the same
  // expected picture holds.
  for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
    TWarp* w = Open(file);
    Drag(w, {10, 10}, {20, 10}, b);
    EXPECT_TRUE(PictureOf(w) == Expected(file, {{{10, 10}, {20, 10}}})) << b;
    EXPECT_EQ(w->PopupMenuImagem->isVisible(), b == Qt::RightButton) << b;
    w->PopupMenuImagem->close();
  }
  // A right click without moving opens the popup and changes nothing.
  TWarp* w = Open(file);
  Press(w, {12, 12}, Qt::RightButton);
  // The press alone must not open the menu, since a right-button drag may still follow.
  EXPECT_FALSE(w->PopupMenuImagem->isVisible());
  Release(w, {12, 12}, Qt::RightButton);
  EXPECT_TRUE(w->PopupMenuImagem->isVisible());
  w->PopupMenuImagem->close();
  EXPECT_TRUE(PictureOf(w) == Expected(file, {}));
}

TEST_F(WarpWindowTest, AButtonPressedDuringADragRestartsItFromTheNewPoint) {
  const std::string file = File(41, 31);
  TWarp* w = Open(file);
  Press(w, {5, 5}, Qt::LeftButton);
  Move(w, {7, 7});
  // The second press replaces the start (5, 5) with (10, 10). The release of that button at (20,
  // 10) then ends the drag, so the expected picture has a single drag from (10, 10).
  Press(w, {10, 10}, Qt::MiddleButton);
  Move(w, {20, 10});
  Release(w, {20, 10}, Qt::MiddleButton);
  EXPECT_FALSE(w->Arrastando);
  Release(w, {30, 25}, Qt::LeftButton);  // the drag is over: nothing more
  EXPECT_TRUE(PictureOf(w) == Expected(file, {{{10, 10}, {20, 10}}}));
}

TEST_F(WarpWindowTest, ReleasesAtTheBordersAndOutsideTheWindow) {
  const int W = 41, H = 31;
  const std::string file = File(W, H);
  // The four borders first, then points beyond the left and top, the right, and the bottom. The
  // mouse can be released out there because a drag continues outside the widget.
  const QPoint releases[] = {{0, 15}, {20, 0}, {W - 1, 15}, {20, H - 1}, {-60, -45}, {W + 200, 15}, {20, H + 90}};
  for (QPoint to : releases) {
    TWarp* w = Open(file);
    Drag(w, {20, 15}, to);
    // The release point is passed on as it is, even when negative or past the edge; the window
    // must not clamp it to the picture first.
    EXPECT_TRUE(PictureOf(w) == Expected(file, {{{20, 15}, {to.x(), to.y()}}})) << to.x() << "," << to.y();
    EXPECT_TRUE(ui.reports.empty());
    // The last column and row are left alone by a warp: each of their pixels still decodes to its
    // own position, even when the release is on them.
    for (int y = 0; y < H; ++y) EXPECT_EQ(SourceOf(w->Image1->GetPicture(), W - 1, y), (TPoint{W - 1, y}));
    for (int x = 0; x < W; ++x) EXPECT_EQ(SourceOf(w->Image1->GetPicture(), x, H - 1), (TPoint{x, H - 1}));
  }
}

TEST_F(WarpWindowTest, TwoWindowsKeepTheirOwnPicturesOverlaysAndDrags) {
  const std::string fileA = File(41, 31), fileB = File(60, 45);
  TWarp* a = Open(fileA);
  TWarp* b = Open(fileB);
  // The events of the two windows are interleaved on purpose. Any drag state shared between them
  // would let b's move draw, or b's release end a's drag.
  Press(a, {10, 10});
  Move(a, {20, 10});
  EXPECT_TRUE(a->Arrastando);
  EXPECT_FALSE(b->Arrastando);
  Move(b, {30, 30});  // b is not dragging: it draws nothing
  EXPECT_TRUE(b->MalhaImagemFonte->GetPicture().Empty());
  Release(b, {30, 30});
  EXPECT_TRUE(a->Arrastando);
  Release(a, {20, 10});
  EXPECT_TRUE(PictureOf(a) == Expected(fileA, {{{10, 10}, {20, 10}}}));
  EXPECT_TRUE(PictureOf(b) == Expected(fileB, {}));
  EXPECT_TRUE(b->MalhaImagemFonte->GetPicture().Empty());

  Drag(b, {40, 30}, {50, 20});
  EXPECT_TRUE(PictureOf(b) == Expected(fileB, {{{40, 30}, {50, 20}}}));
  EXPECT_TRUE(PictureOf(a) == Expected(fileA, {{{10, 10}, {20, 10}}}));
  // The drag in b came after a's, yet a's snapshot is still a's own file.
  EXPECT_TRUE(*a->ImagemAnterior.AsBitmap() == Expected(fileA, {}));
}

TEST_F(WarpWindowTest, AnIconFailsAtTheFirstPixelAndTheDragEnds) {
  TWarp* w = Open(std::string(QX_SOURCE_DIR) + "/tests/pictures/fixtures/im-32bit.ico");
  // Kept to compare by address later: after the failed warp the picture must hold this same icon
  // object, not a replacement.
  const TGraphic* icon = w->Image1->GetPicture().Graphic();
  ASSERT_NE(icon, nullptr);
  ASSERT_EQ(w->Image1->GetPicture().AsBitmap(), nullptr);
  EXPECT_EQ(w->Image1->width(), 32);
  Press(w, {4, 4});
  Move(w, {20, 12});
  // The band needs no bitmap in the picture, so it is drawn over an icon too. The failure comes at
  // the release, when the warp tries to change pixels.
  EXPECT_FALSE(Lit(w).empty());
  Release(w, {20, 12});
  EXPECT_EQ(ui.reports, (std::vector<std::string>{"Can only modify an image if it contains a bitmap."}));
  EXPECT_FALSE(w->Arrastando);
  EXPECT_EQ(w->Image1->GetPicture().Graphic(), icon);
  // The overlay is cleared even though the warp failed, so no band is left behind.
  EXPECT_TRUE(Lit(w).empty());
  // A click reaches no pixel.
  Press(w, {3, 3});
  Release(w, {3, 3});
  // Still the one report from the drag.
  EXPECT_EQ(ui.reports.size(), 1u);
}

// A GIF opens as the picture it shows first (as the image windows and quimerix-cli open
// it): a bitmap the drags can warp, where the animation itself could not be.
TEST_F(WarpWindowTest, AGifOpensAsThePictureItShowsFirstAndWarps) {
  TGIFImage gif;
  gif.AddFrame(*Coded(41, 31).AsBitmap());
  // A tiny second frame, there to make the file an animation and, through its position, to enlarge
  // the screen.
  Bitmap dot(2, 2);
  gif.AddFrame(dot);
  TGIFSubImage* far = gif.FrameList().ItemAt(1);
  far->SetBounds(300, 200, 2, 2);  // the screen grows to 302 x 202
  auto control = std::make_unique<TGIFGraphicControlExtension>(gif.FrameList().ItemAt(0));
  control->SetDelayTime(10);
  gif.FrameList().ItemAt(0)->ExtensionList().Append(std::move(control));
  const std::string path = Path("far.gif");
  gif.SaveToFile(path);

  TWarp* w = Open(path);
  ASSERT_NE(w->Image1->GetPicture().AsBitmap(), nullptr);
  // The expected first picture is read straight from the file, independently of the window.
  const Bitmap first = ReadGIFPictureFile(path);
  EXPECT_EQ(first.Width(), 302);  // the logical screen the file was saved with
  EXPECT_TRUE(PictureOf(w) == first);
  Drag(w, {10, 10}, {20, 10});
  // The message is evaluated only if the check fails, that is when reports has an entry, so index
  // 0 exists.
  EXPECT_TRUE(ui.reports.empty()) << ui.reports[0];
  // Warps a copy of the picture read above, rather than using Expected, which would load the file
  // through Picture instead.
  Picture p, previous;
  p.SetGraphic(std::make_unique<Bitmap>(first));
  WarpPixels(p, previous, {10, 10}, {20, 10});
  EXPECT_TRUE(PictureOf(w) == *p.AsBitmap());
}

TEST_F(WarpWindowTest, SaveWritesThePictureInItsOwnFormat) {
  // An 8-bit file, so that a save which converted the picture to 24 bits would be noticed.
  const std::string file = File(41, 31, PixelFormat::pf8bit);
  TWarp* w = Open(file);
  Drag(w, {10, 10}, {20, 10});
  ui.saveAnswers.push_back(Path("saved"));  // the dialog adds the extension
  w->SalvarImagem1->trigger();
  ASSERT_EQ(ui.saveRequests.size(), 1u);
  EXPECT_EQ(ui.saveRequests[0].filter, "BMP File (*.bmp)|*.bmp");
  EXPECT_EQ(ui.saveRequests[0].defaultExt, "bmp");
  Picture saved;
  saved.LoadFromFile(Path("saved.bmp"));
  ASSERT_NE(saved.AsBitmap(), nullptr);
  EXPECT_EQ(saved.AsBitmap()->GetPixelFormat(), PixelFormat::pf8bit);
  EXPECT_TRUE(*saved.AsBitmap() == PictureOf(w));

  // An existing file is replaced; a cancelled dialog writes nothing.
  Drag(w, {20, 10}, {5, 25});
  ui.saveAnswers.push_back(Path("saved.bmp"));
  w->SalvarImagem1->trigger();
  saved.LoadFromFile(Path("saved.bmp"));
  EXPECT_TRUE(*saved.AsBitmap() == PictureOf(w));
  // No answer is queued for this third request, which the scripted dialog treats as cancelled. The
  // request is still recorded, hence 3 below.
  w->SalvarImagem1->trigger();
  EXPECT_EQ(ui.saveRequests.size(), 3u);
  EXPECT_TRUE(ui.reports.empty());
  // Hidden files are listed as well, so a temporary file left over by saving would be counted.
  const QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
  EXPECT_EQ(names.size(), 2) << names.join(",").toStdString();  // the source and saved.bmp
}

TEST_F(WarpWindowTest, AFailedSaveIsReportedAndLeavesNoFile) {
  const std::string file = File(41, 31);
  TWarp* w = Open(file);
  // The folder "missing" doesn't exist, so the file can't be created; saving must report that and
  // not make the folder.
  const std::string path = Path("missing/out.bmp");
  ui.saveAnswers.push_back(path);
  w->SalvarImagem1->trigger();
  EXPECT_EQ(ui.reports, (std::vector<std::string>{"Cannot create file " + path + "."}));
  EXPECT_FALSE(QDir(dir.filePath("missing")).exists());
  EXPECT_TRUE(PictureOf(w) == Expected(file, {}));
}

// The picture's bytes, row by row.
std::vector<std::uint8_t> BytesOf(const Bitmap& b) {
  // Takes whole rows of Stride() bytes, any padding included. This is stricter than comparing
  // colours: in a palette format two different indexes can have the same colour.
  std::vector<std::uint8_t> out;
  for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + b.Stride());
  return out;
}

TEST_F(WarpWindowTest, DragsAreUndoneAndRedoneFromTheMenuAndTheKeysInEveryFormat) {
  const std::pair<TPoint, TPoint> drags[] = {{{10, 10}, {20, 10}}, {{30, 20}, {25, 12}}, {{5, 25}, {12, 28}}};
  for (PixelFormat pf : {PixelFormat::pf1bit, PixelFormat::pf4bit, PixelFormat::pf8bit, PixelFormat::pf16bit,
                         PixelFormat::pf24bit, PixelFormat::pf32bit}) {
    const std::string path = File(41, 31, pf);
    TWarp* w = Open(path);
    w->setFocus();
    // states[0] is the picture as opened and states[i] the one after drag i, so the three drags
    // fill indexes 0 to 3. Undo and redo below must land on these byte for byte.
    std::vector<std::vector<std::uint8_t>> states{BytesOf(PictureOf(w))};
    EXPECT_FALSE(w->Desfazer1->isEnabled());
    for (const auto& [from, to] : drags) {
      Drag(w, {from.X, from.Y}, {to.X, to.Y});
      states.push_back(BytesOf(PictureOf(w)));
    }
    // Ties the recorded states to the algorithm; otherwise undo and redo would be checked only
    // against what the window itself produced.
    EXPECT_EQ(states.back(), BytesOf(Expected(path, {drags[0], drags[1], drags[2]}))) << int(pf);
    EXPECT_TRUE(w->Desfazer1->isEnabled());
    EXPECT_FALSE(w->Refazer1->isEnabled());
    // Back to the start: the menu, then Ctrl+Z twice; forward by each redo key.
    w->Desfazer1->trigger();
    EXPECT_EQ(BytesOf(PictureOf(w)), states[2]) << int(pf);
    QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(BytesOf(PictureOf(w)), states[1]) << int(pf);
    QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(BytesOf(PictureOf(w)), states[0]) << int(pf);
    // Three undos for three drags: nothing is left to take back.
    EXPECT_FALSE(w->Desfazer1->isEnabled());
    QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(BytesOf(PictureOf(w)), states[1]) << int(pf);
    QTest::keyClick(w, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(BytesOf(PictureOf(w)), states[2]) << int(pf);
    w->Refazer1->trigger();
    EXPECT_EQ(BytesOf(PictureOf(w)), states[3]) << int(pf);
    // A new drag after an undo: the undone one cannot come back.
    w->Desfazer1->trigger();
    // The undo went back to states[2], so this drag takes the place of the third one. Undoing it
    // must give states[2] again, and states[3] is out of reach.
    Drag(w, {20, 20}, {22, 21});
    EXPECT_FALSE(w->Refazer1->isEnabled());
    w->Desfazer1->trigger();
    EXPECT_EQ(BytesOf(PictureOf(w)), states[2]) << int(pf);
    w->close();
  }
}

// The expected sizes fit a square reaching d to each side of the release point, d being twice the
// drag's length with the fraction dropped. From (190, 140) to (199, 149) the length is 12.7, so d
// = 25 and the square starts at (174, 124). It stops before column 199 and row 149, which leaves
// 25 x 25 pixels, or 1875 bytes with no row padding.
TEST_F(WarpWindowTest, EachStepKeepsOnlyTheSquareTheDragChanged) {
  TWarp* w = Open(File(200, 150));
  struct Case {
    QPoint from, to;
    std::size_t bytes;  // of a 24-bit picture
  };
  const Case cases[] = {
      {{50, 50}, {51, 50}, 4 * 4 * 3},                      // d = 2: a 4 x 4 square
      {{50, 50}, {60, 50}, 40 * 40 * 3},                    // d = 20
      {{10, 10}, {20, 10}, 40 * 30 * 3},                    // clipped at the top and left
      {{190, 140}, {199, 149}, (199 - 174) * (149 - 124) * 3},  // the last column and row stay
      {{5, 5}, {5, 5}, 0},                                   // a click keeps nothing
  };
  // The drags share one window and its history, so the expected values are running sums: 48, 4848,
  // 8448, 10323, and 10323 again after the click, with 4 steps.
  std::size_t total = 0;
  int steps = 0;
  for (const Case& c : cases) {
    Drag(w, c.from, c.to);
    total += c.bytes;
    // Adds 1 for a drag that changed something and 0 for the click, which must not become an undo
    // step.
    steps += c.bytes > 0;
    EXPECT_EQ(w->Historico.Bytes(), total) << c.to.x();
    EXPECT_EQ(w->Historico.Passos(), steps) << c.to.x();
  }
}

// Tests the history without a window. Sides 2, 4 and 6 cost 12, 48 and 108 bytes. With 100 bytes
// allowed, two steps of 48 fit (96) and a third would make 144, so the oldest goes. A step of 108
// can't fit even alone: the earlier steps are dropped and it isn't kept either, leaving an empty
// history.
TEST(HistoricoDoWarpTest, IsBoundedByStepsAndBytesTheOldestGoingFirst) {
  Bitmap picture(20, 10);
  auto step = [&](int side) { return CopiaRetalho(picture, {0, 0, side, side}); };  // side x side x 3 bytes
  struct Case {
    const char* name;
    int maxSteps;
    std::size_t maxBytes;
    std::vector<int> sides;
    int kept;
    std::size_t bytes;
  };
  const Case cases[] = {
      {"by count", 3, 10000, {2, 2, 2, 2, 2}, 3, 3 * 12},
      {"by bytes", 100, 100, {4, 4, 4}, 2, 2 * 48},
      {"a step beyond the bytes allowed", 100, 100, {2, 2, 6}, 0, 0},
  };
  for (const Case& c : cases) {
    HistoricoDoWarp history(c.maxSteps, c.maxBytes);
    for (int side : c.sides) history.Registra(step(side));
    EXPECT_EQ(history.Passos(), c.kept) << c.name;
    EXPECT_EQ(history.Bytes(), c.bytes) << c.name;
    EXPECT_EQ(history.PodeDesfazer(), c.kept > 0) << c.name;
    // Undoing exactly the kept steps must use up the undo side. They move to the redo side, so
    // redo is possible just when something was kept.
    for (int i = 0; i < c.kept; ++i) history.Desfaz(picture);
    EXPECT_FALSE(history.PodeDesfazer()) << c.name;
    EXPECT_EQ(history.PodeRefazer(), c.kept > 0) << c.name;
  }
}

TEST_F(WarpWindowTest, AClosedWindowIsFreed) {
  TWarp* w = Open(File(41, 31));
  // A QPointer turns null when its object is destroyed, so the checks below don't touch the dead
  // window. The second one follows the overlay, which must go with it.
  QPointer<TWarp> alive(w);
  QPointer<QWidget> overlay(w->MalhaImagemFonte);
  Drag(w, {10, 10}, {20, 10});
  w->close();
  // The deletion may be waiting in the event queue after close(), so it has to be carried out
  // before the checks.
  FlushDeletes();
  EXPECT_TRUE(alive.isNull());
  EXPECT_TRUE(overlay.isNull());
}

}  // namespace
}  // namespace qx
