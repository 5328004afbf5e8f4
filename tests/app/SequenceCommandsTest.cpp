// The Morph, Warp and Cross buttons with both pictures open: the builders' windows inside
// the main window, the cursor, the gauge, and errors raised by a builder.
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>

#include "AppTestSupport.h"
#include "engine/CatmullRomUnit.h"
#include "platform/Canvas.h"
#include "qt/ImageControl.h"
#include "qt/MdiChild.h"
#include "qt/UpDown.h"
#include "sequences/SequenceTexts.h"

namespace qx::test {
namespace {

// A graphic without pixels, as icons and metafiles are.
class Drawing : public TGraphic {
 public:
  // The same 40 by 30 as the pictures SetUp opens, so the lack of pixels is the only thing that
  // sets this graphic apart from them.
  int Width() const override { return 40; }
  int Height() const override { return 30; }
  void Draw(Canvas&, const TRect&) const override {}
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<Drawing>(); }
  void SaveToStream(Stream&) const override {}
  void LoadFromStream(Stream&) override {}
};

class SequenceCommandsTest : public AppTest {
 protected:
  // The base class goes first, since the picture windows open inside the main window. Each test
  // starts with both pictures, equal in size, and a count of 4 frames.
  void SetUp() override {
    AppTest::SetUp();
    fonte = OpenFonte(Bmp(40, 30));
    destino = OpenDestino(Bmp(40, 30, "d.bmp"));
    ASSERT_TRUE(fonte && destino);
    principal->UpDown2->SetPosition(4);
  }
  // Finds a child window by its whole caption, given in UTF-8. The result is null when no caption
  // matches or the window is not a TMdiChildForm, so callers check it first.
  TMdiChildForm* Window(const char* caption) {
    for (QMdiSubWindow* w : Children())
      if (w->windowTitle() == QString::fromUtf8(caption)) return dynamic_cast<TMdiChildForm*>(w);
    return nullptr;
  }
  TImagemComMalha* fonte = nullptr;
  TImagemComMalha* destino = nullptr;
};

TEST_F(SequenceCommandsTest, EachButtonOpensItsBuildersWindowsUnderTheHourglass) {
  struct Case {
    QToolButton* button;
    QStringList captions;
  };
  // Warp makes two windows per frame, one for each picture, so 4 frames give 8. Morph adds the
  // animation to its 4, and Cross makes only the 4.
  const Case cases[] = {
      {principal->SpeedButton2, {"Morph (1/4)", "Morph (2/4)", "Morph (3/4)", "Morph (4/4)", "Animação"}},
      {principal->SpeedButton3,
       {"Somente Warp; Imagem Fonte (1/4)", "Somente Warp; Imagem Destino (1/4)", "Somente Warp; Imagem Fonte (2/4)",
        "Somente Warp; Imagem Destino (2/4)", "Somente Warp; Imagem Fonte (3/4)", "Somente Warp; Imagem Destino (3/4)",
        "Somente Warp; Imagem Fonte (4/4)", "Somente Warp; Imagem Destino (4/4)"}},
      {principal->SpeedButton1,
       {"Somente Cross-Dissolve (1/4)", "Somente Cross-Dissolve (2/4)", "Somente Cross-Dissolve (3/4)",
        "Somente Cross-Dissolve (4/4)"}},
  };
  // With one node off the regular grid, a builder that reset the source mesh would be caught by
  // the comparison below.
  fonte->Malha.Pontos[1][1] = {15, 12};
  const TMalha malhaFonte = fonte->Malha, malhaDestino = destino->Malha;
  for (const Case& c : cases) {
    ui.cursors.clear();
    // The gauge is put back to 0, so the 100 expected below is this command's and not left over
    // from the one before.
    principal->SetGauge(0);
    c.button->click();
    EXPECT_TRUE(ui.reports.empty()) << (ui.reports.empty() ? "" : ui.reports[0]);
    EXPECT_EQ(ui.cursors, (std::vector<Cursor>{Cursor::HourGlass, Cursor::Default}));
    QStringList captions = Captions();
    EXPECT_EQ(captions.mid(0, 2), QStringList({"Imagem Fonte", "Imagem Destino"}));
    QStringList made = captions.mid(2);
    // Both lists are sorted because the test asks which windows were made, not in what order.
    std::sort(made.begin(), made.end());
    QStringList expected = c.captions;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(made, expected);
    EXPECT_EQ(principal->Gauge1->value(), 100);
    EXPECT_EQ(fonte->Malha, malhaFonte);  // the builders read the meshes only
    EXPECT_EQ(destino->Malha, malhaDestino);
    // Closes the results but not the two pictures, so the next button's captions begin again with
    // just those two.
    principal->TodosMenosimagensfontes1->trigger();
    EXPECT_EQ(Captions(), QStringList({"Imagem Fonte", "Imagem Destino"}));
  }
}

TEST_F(SequenceCommandsTest, ResultWindowsStandWhereTheBuilderPutsThem) {
  principal->SpeedButton2->click();
  TMdiChildForm* first = Window("Morph (1/4)");
  TMdiChildForm* third = Window("Morph (3/4)");
  TMdiChildForm* animation = Window("Animação");
  ASSERT_TRUE(first && third && animation);
  EXPECT_GE(first->ClientWidth(), 40);  // the picture's, or more for the caption
  EXPECT_EQ(first->ClientHeight(), 30);
  EXPECT_EQ(first->pos(), QPoint(0, first->OuterHeight() + 5));
  // Frame n stands at (n - 1) * (client width + 10), so the third is at twice the width plus 20.
  // The row starts 5 pixels below the height of one window, which leaves room for the animation at
  // the top of the same column.
  EXPECT_EQ(third->pos(), QPoint(2 * third->ClientWidth() + 20, third->OuterHeight() + 5));
  EXPECT_EQ(animation->pos(), QPoint(2 * animation->ClientWidth() + 20, 0));
  // The first frame is the source picture itself.
  auto* shown = first->Client()->findChild<ImageControl*>();
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->isVisible());
  ASSERT_NE(shown->GetPicture().AsBitmap(), nullptr);
  // Compares the bitmaps themselves, not the pointers.
  EXPECT_EQ(*shown->GetPicture().AsBitmap(), *fonte->Imagem->GetPicture().AsBitmap());
}

TEST_F(SequenceCommandsTest, MorphAndWarpRefuseMeshesOfDifferentSizesBeforeMakingAnything) {
  // Only the source gets the new size, so the two meshes no longer agree.
  fonte->IniciaMalha(9);
  for (QToolButton* button : {principal->SpeedButton2, principal->SpeedButton3}) {
    ui.reports.clear();
    ui.messages.clear();
    button->click();
    EXPECT_EQ(ui.reports, std::vector<std::string>{msg::DifferentMeshSizes}) << button->text().toStdString();
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.size() << " messages";
    EXPECT_EQ(Captions(), QStringList({"Imagem Fonte", "Imagem Destino"}));
    // The gauge has not moved: the check comes before the first frame.
    EXPECT_EQ(principal->Gauge1->value(), 0);
  }
  principal->SpeedButton1->click();  // Cross uses no mesh
  EXPECT_EQ(Captions().size(), 2 + 4);
}

TEST_F(SequenceCommandsTest, ARepeatedMessageIsShownOncePerCommandThenCounted) {
  // Meshes made for a narrower picture: every row spline of every frame is rejected.
  TMalha narrow{};
  IniciaMalha(narrow, 4, 30, 30);
  // Both windows get the same mesh, so the sizes agree and Morph goes on to the splines instead of
  // refusing.
  fonte->Malha = destino->Malha = narrow;
  // The second round shows that the counting starts afresh with each command: the message itself
  // is shown again before the count.
  for (int command = 0; command < 2; ++command) {
    ui.messages.clear();
    principal->SpeedButton2->click();
    ASSERT_EQ(ui.messages.size(), 2u) << command;
    EXPECT_EQ(ui.messages[0], kCatmullRomOutOfRange);
    // Only the start is compared, as the number of repetitions follows it.
    EXPECT_EQ(ui.messages[1].rfind(std::string("A mensagem \"") + kCatmullRomOutOfRange + "\" repetiu-se mais ", 0), 0u)
        << ui.messages[1];
    EXPECT_TRUE(ui.reports.empty());
  }
}

TEST_F(SequenceCommandsTest, ACommandShowsTheFrameCountItUses) {
  // One entry below the range of 4 to 30, one above it and one that is no number. All come back as
  // 4, the count in use; "99" is not cut down to 30.
  for (const char* typed : {"2", "99", "abc"}) {
    principal->Edit2->setText(typed);
    principal->SpeedButton1->click();
    EXPECT_EQ(principal->Edit2->text(), "4") << typed;
    EXPECT_EQ(Captions().size(), 2 + 4) << typed;
    principal->TodosMenosimagensfontes1->trigger();
  }
}

TEST_F(SequenceCommandsTest, ABuildersErrorIsReportedAndTheCursorComesBack) {
  // Only the source picture is replaced, which is enough to stop all three builders.
  fonte->Imagem->SetGraphic(std::make_unique<Drawing>());  // a picture without pixels
  for (QToolButton* button : {principal->SpeedButton2, principal->SpeedButton3, principal->SpeedButton1}) {
    ui.reports.clear();
    ui.cursors.clear();
    button->click();
    EXPECT_EQ(ui.reports, std::vector<std::string>{"Can only modify an image if it contains a bitmap."})
        << button->text().toStdString();
    // The second entry shows that the cursor is restored even when the builder ends in an error.
    EXPECT_EQ(ui.cursors, (std::vector<Cursor>{Cursor::HourGlass, Cursor::Default}));
  }
  EXPECT_TRUE(principal->isVisible());
}

}  // namespace
}  // namespace qx::test
