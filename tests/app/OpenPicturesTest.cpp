// Every picture kind through the open commands: bitmaps keep their format, PNG, JPEG and
// GIF pictures become 24-bit bitmaps, icons and metafiles are shown at their own size without
// pixels, so that a sequence on them is refused by the picture itself.
#include <QFileDialog>
#include <QImage>
#include <QFileSystemModel>
#include <QLabel>
#include <QListView>
#include <QToolButton>

#include "AppTestSupport.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFReader.h"
#include "gif/GIFSubImage.h"
#include "qt/ImageControl.h"
#include "qt/QtInteraction.h"

namespace qx::test {
namespace {

std::string Fixture(const char* name) { return std::string(QX_SOURCE_DIR) + "/tests/pictures/fixtures/" + name; }

class OpenPicturesTest : public AppTest {
 protected:
  // Both pictures from the same file, then Morph.
  std::vector<std::string> MorphReports(const std::string& path) {
    OpenFonte(path);
    OpenDestino(path);
    EXPECT_FALSE(principal->LerImagemFonte1->isEnabled()) << path;
    EXPECT_FALSE(principal->LerImagemDestino1->isEnabled()) << path;
    ui.reports.clear();
    principal->SpeedButton2->click();
    std::vector<std::string> reports = ui.reports;
    ui.reports.clear();
    principal->Todos1->trigger();
    return reports;
  }
};

TEST_F(OpenPicturesTest, PngAndJpegOpenAsTwentyFourBitBitmaps) {
  QImage image(60, 40, QImage::Format_RGB32);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) image.setPixel(x, y, qRgb(x * 4, y * 6, 128));
  for (const char* name : {"q.png", "q.jpg"}) {
    ASSERT_TRUE(image.save(QString::fromStdString(Path(name))));
    TImagemComMalha* w = OpenFonte(Path(name));
    ASSERT_TRUE(ui.reports.empty()) << ui.reports[0];
    const Bitmap* b = w->Imagem->GetPicture().AsBitmap();
    ASSERT_NE(b, nullptr) << name;
    EXPECT_EQ(b->GetPixelFormat(), PixelFormat::pf24bit);
    EXPECT_EQ(w->Imagem->size(), QSize(60, 40));
    EXPECT_EQ(w->ClientHeight(), 40);
    if (std::string(name) == "q.png") {
      EXPECT_EQ(b->Pixel(10, 5), RGB(40, 30, 128));
    }
    principal->Todos1->trigger();
  }
}

TEST_F(OpenPicturesTest, ABitmapKeepsItsPixelFormat) {
  Bitmap eight(16, 8, PixelFormat::pf8bit);
  eight.SaveToFile(Path("eight.bmp"));
  TImagemComMalha* w = OpenFonte(Path("eight.bmp"));
  ASSERT_NE(w->Imagem->GetPicture().AsBitmap(), nullptr);
  EXPECT_EQ(w->Imagem->GetPicture().AsBitmap()->GetPixelFormat(), PixelFormat::pf8bit);
}

TEST_F(OpenPicturesTest, AGifOpensAsItsFirstImageInATwentyFourBitBitmapThatEverySequenceTakes) {
  // Two frames written by our own writer: red and green halves, then all blue.
  TGIFImage gif;
  Bitmap first(24, 18), second(24, 18);
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 24; ++x) {
      first.SetPixel(x, y, x < 12 ? clRed : RGB(0, 255, 0));
      second.SetPixel(x, y, clBlue);
    }
  gif.AddFrame(first);
  gif.AddFrame(second);
  // The first shows for a tenth of a second: it is the picture the file shows first.
  auto control = std::make_unique<TGIFGraphicControlExtension>(gif.FrameList().ItemAt(0));
  control->SetDelayTime(10);
  gif.FrameList().ItemAt(0)->ExtensionList().Append(std::move(control));
  gif.SaveToFile(Path("two.gif"));

  TImagemComMalha* w = OpenFonte(Path("two.gif"));
  ASSERT_TRUE(ui.reports.empty()) << ui.reports[0];
  const Bitmap* b = w->Imagem->GetPicture().AsBitmap();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetPixelFormat(), PixelFormat::pf24bit);
  EXPECT_EQ(w->Imagem->size(), QSize(24, 18));
  EXPECT_EQ(w->ClientHeight(), 18);
  EXPECT_EQ(b->Pixel(3, 4), clRed);
  EXPECT_EQ(b->Pixel(20, 10), RGB(0, 255, 0));
  principal->Todos1->trigger();

  OpenFonte(Path("two.gif"));
  OpenDestino(Path("two.gif"));
  for (QToolButton* button : {principal->SpeedButton2, principal->SpeedButton3, principal->SpeedButton1}) {
    const int before = int(Children().size());
    button->click();
    EXPECT_TRUE(ui.reports.empty()) << button->text().toStdString() << ": " << ui.reports[0];
    EXPECT_GT(int(Children().size()), before) << button->text().toStdString();
  }
}

// A GIF opens as the picture a browser shows first, as quimerix-cli opens it: here a red and
// green image disposed of to the background, then a small blue one that carries the delay.
TEST_F(OpenPicturesTest, AGifOpensAsThePictureItShowsFirst) {
  TGIFImage gif;
  Bitmap halves(24, 18), corner(8, 6);
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 24; ++x) halves.SetPixel(x, y, x < 12 ? clRed : RGB(0, 255, 0));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) corner.SetPixel(x, y, clBlue);
  gif.AddFrame(halves);
  gif.AddFrame(corner);
  for (int i : {0, 1}) {
    auto control = std::make_unique<TGIFGraphicControlExtension>(gif.FrameList().ItemAt(i));
    control->SetDisposalMethod(i == 0 ? 2 : 1);
    control->SetDelayTime(i == 0 ? 0 : 10);
    gif.FrameList().ItemAt(i)->ExtensionList().Append(std::move(control));
  }
  gif.SaveToFile(Path("disposed.gif"));

  TImagemComMalha* w = OpenFonte(Path("disposed.gif"));
  ASSERT_TRUE(ui.reports.empty()) << ui.reports[0];
  const Bitmap* b = w->Imagem->GetPicture().AsBitmap();
  ASSERT_NE(b, nullptr);
  const Bitmap expected = ReadGIFPictureFile(Path("disposed.gif"));
  ASSERT_EQ(b->Width(), 24);
  ASSERT_EQ(b->Height(), 18);
  EXPECT_TRUE(*b == expected);
  EXPECT_EQ(b->Pixel(3, 2), clBlue);
  EXPECT_NE(b->Pixel(20, 10), RGB(0, 255, 0));  // the first image was disposed of
  EXPECT_EQ(b->Pixel(20, 10), b->Pixel(3, 12));  // to one background colour
}

TEST_F(OpenPicturesTest, IconsAndMetafilesAreShownButRefuseSequences) {
  for (const std::string& path : {Fixture("im-32bit.ico"), Fixture("shapes.wmf"), Fixture("shapes.emf")}) {
    TImagemComMalha* w = OpenFonte(path);
    ASSERT_TRUE(ui.reports.empty()) << path << ": " << ui.reports[0];
    const Picture& picture = w->Imagem->GetPicture();
    EXPECT_EQ(picture.AsBitmap(), nullptr) << path;
    EXPECT_GT(picture.Width(), 0);
    EXPECT_EQ(w->Imagem->size(), QSize(picture.Width(), picture.Height())) << path;
    EXPECT_GE(w->ClientWidth(), picture.Width()) << path;
    EXPECT_EQ(w->ClientHeight(), picture.Height()) << path;
    EXPECT_EQ(w->Imagem->ShownImage().size(), QSize(picture.Width(), picture.Height()));
    principal->Todos1->trigger();
    EXPECT_EQ(MorphReports(path), std::vector<std::string>{"Can only modify an image if it contains a bitmap."})
        << path;
  }
}

TEST_F(OpenPicturesTest, TheOpenPictureDialogPreviewsTheSelectedPicture) {
  const std::string bmp = Bmp(30, 20);
  QtInteraction qt;
  QStringList texts;
  QSize shown(0, 0);
  QStringList filters;
  WhenModal<QFileDialog>([&](QFileDialog* dialog) {
    filters = dialog->nameFilters();
    dialog->selectFile(QString::fromStdString(bmp));
    // As a click on the file in the list does.
    auto* view = dialog->findChild<QListView*>("listView");
    auto* model = view ? qobject_cast<QFileSystemModel*>(view->model()) : nullptr;
    if (model) view->setCurrentIndex(model->index(QString::fromStdString(bmp)));
    // The dialog's file list fills in the background; the preview follows the selection.
    for (int waited = 0; waited < 3000 && shown == QSize(0, 0); waited += 20) {
      QTest::qWait(20);
      texts.clear();
      for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (!label->pixmap().isNull()) shown = label->pixmap().size();
        texts << label->text();
      }
    }
    QMetaObject::invokeMethod(dialog, "accept");
  });
  const auto chosen = qt.OpenPictureDialog({kOpenPictureFilter, "", ""});
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, bmp);
  EXPECT_EQ(shown, QSize(30, 20));
  EXPECT_TRUE(texts.contains("30 x 20")) << texts.join("|").toStdString();
  EXPECT_EQ(filters.size(), 6);
  EXPECT_EQ(filters.first(), "All (*.bmp *.ico *.emf *.wmf)");
  EXPECT_EQ(filters.last(), "Other pictures (*.png *.jpg *.jpeg *.gif)");
}

}  // namespace
}  // namespace qx::test
