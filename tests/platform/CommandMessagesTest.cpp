// The messages of one command: each shown once, the held-back repeats counted at its end.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/CommandMessages.h"
#include "platform/Interaction.h"

namespace qx {
namespace {

TEST(CommandMessages, EachMessageIsShownOnceAndItsRepeatsCountedWhenTheCommandEnds) {
  ScriptedInteraction ui;
  {
    CommandMessages command;
    // While command lives, calls through Ui() pass its filter before they reach ui: the first
    // "spline" is shown and three are held back.
    for (int i = 0; i < 4; ++i) Ui().ShowMessage("spline");
    Ui().ShowError("erro");
    Ui().ShowMessage("other");
    Ui().ShowError("erro");
    Ui().ReportError("spline");  // another kind of box: shown
    EXPECT_EQ(ui.messages, (std::vector<std::string>{"spline", "other"}));
  }
  EXPECT_EQ(&Ui(), &ui);
  EXPECT_EQ(ui.errors, std::vector<std::string>{"erro"});
  EXPECT_EQ(ui.reports, std::vector<std::string>{"spline"});
  // The counts come as plain messages, even the one for the repeated error. "other" has no repeat
  // and so no count, and the report "spline" did not add to the three.
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"spline", "other", HeldBackText("spline", 3),
                                                   HeldBackText("erro", 1)}));
}

TEST(CommandMessages, TheCountReadsAsASentence) {
  // One repeat takes the singular "vez", 696 take the plural "vezes".
  EXPECT_EQ(HeldBackText("x", 1), "A mensagem \"x\" repetiu-se mais 1 vez.");
  EXPECT_EQ(HeldBackText("x", 696), "A mensagem \"x\" repetiu-se mais 696 vezes.");
}

TEST(CommandMessages, ANestedCommandBelongsToTheOutermostAndTheNextCommandStartsAfresh) {
  ScriptedInteraction ui;
  for (int command = 0; command < 2; ++command) {
    CommandMessages outer;
    Ui().ShowMessage("m");
    {
      CommandMessages inner;
      // Already a repeat for the outer command. The end of the inner scope shows no count; this
      // call and the one after it make the 2 reported when outer ends.
      Ui().ShowMessage("m");
    }
    Ui().ShowMessage("m");
  }
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"m", HeldBackText("m", 2), "m", HeldBackText("m", 2)}));
}

TEST(CommandMessages, DialogsAndCursorsPassUntouched) {
  ScriptedInteraction ui;
  ui.openAnswers = {"a.bmp", "b.bmp"};
  CommandMessages command;
  EXPECT_EQ(Ui().OpenDialog({"f", "", ""}), "a.bmp");
  EXPECT_EQ(Ui().OpenPictureDialog({"f", "", ""}), "b.bmp");
  Ui().SetCursor(Cursor::HourGlass);
  EXPECT_EQ(ui.openRequests.size(), 2u);
  EXPECT_EQ(ui.cursors, std::vector<Cursor>{Cursor::HourGlass});
}

TEST(CommandMessages, MessagesFromSeveralThreadsAreAllCounted) {
  ScriptedInteraction ui;
  {
    CommandMessages command;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([] {
        for (int i = 0; i < 250; ++i) Ui().ShowMessage("warp");
      });
    // The workers must be done before command goes out of scope, because that is when the count is
    // shown: 4 * 250 = 1000 calls, one shown and 999 held back.
    for (std::thread& t : threads) t.join();
  }
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"warp", HeldBackText("warp", 999)}));
}

}  // namespace
}  // namespace qx
