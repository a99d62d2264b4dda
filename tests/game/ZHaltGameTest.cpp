// HaltGame called where no message dispatch runs around the script: a render
// callable drawn in the frame, and a script call the engine makes outside any
// dispatch (as for an animation chain's callback or a unit's reaction). Each
// frees every console and must still end the game: the quit byte is set and the
// main loop ends at its next test.
#include "tests/game/ZGameTestHost.h"

#include "game/ZApplication.h"
#include "game/ZGameManager.h"
#include "game/ZMainWindow.h"
#include "platform/WhWindow.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace ZGameTest;

namespace {

struct HaltRow {
  const char* Name;
  const char* Script; // sets the call up
  bool Frame;         // a game frame runs it
};

void PrintTo(const HaltRow& row, std::ostream* out) { *out << row.Name; }

class HaltGameTest : public ::testing::TestWithParam<HaltRow> {
protected:
  void SetUp() override {
    ASSERT_TRUE(Start());
    ClearRecords();
  }
};

TEST_P(HaltGameTest, EndsTheGameWhereverItIsCalled) {
  const HaltRow& row = GetParam();
  RunScript(row.Script);
  if (row.Frame) Game().Tick();
  EXPECT_EQ(RecordsStartingWith("haltgame"), std::vector<std::string>{"haltgame ()"}); // GM_HALTGAME was sent
  EXPECT_EQ(Game().Dispatcher.GetCurrentConsoleIndex(), -1);
  ASSERT_EQ(Game().Quit_b, 1); // without it the loop below would never end
  HWND h = Window().Window_h;
  EXPECT_EQ(App().RunMainLoop(), ZApplication::LoopEnd_Quit);
  EXPECT_TRUE(Game().IsShutDown());
  EXPECT_FALSE(IsWindow(h));
}

INSTANTIATE_TEST_SUITE_P(
    Callers, HaltGameTest,
    ::testing::Values(HaltRow{"RenderCallable",
                              "import gamemodule\n"
                              "s = gamemodule.Scene_CreateNew()\ns.CreateInnerData()\n"
                              "gamemodule.GameManager_SetScene(s)\n"
                              "b = gamemodule.Billboard_CreateNew()\nb.CreateInnerData()\n"
                              "b.Set(0, 0, 1, 10, 10)\ns.AddBillboard(b)\ngamemodule.r_billboards(1)\n"
                              "b.SetRenderFunc(lambda: gamemodule.HaltGame())\n",
                              true},
                      HaltRow{"OutsideAnyDispatch", "import gamemodule\ngamemodule.HaltGame()\n", false}),
    [](const ::testing::TestParamInfo<HaltRow>& info) { return std::string(info.param.Name); });

// A render callable that removes the last console: nothing dispatches around
// it, so the frame must end the game; one that makes a new console current
// right after keeps it running, as a message handler's would.
struct ConsoleRow {
  const char* Name;
  const char* RenderFunc;
  bool Quits;
};

void PrintTo(const ConsoleRow& row, std::ostream* out) { *out << row.Name; }

class RemoveConsoleTest : public ::testing::TestWithParam<ConsoleRow> {
protected:
  void SetUp() override { ASSERT_TRUE(Start()); }
};

TEST_P(RemoveConsoleTest, TheLastConsoleRemovedInAFrameEndsTheGameUnlessAnotherIsCurrent) {
  const ConsoleRow& row = GetParam();
  RunScript((std::string("import gamemodule\n"
                         "s = gamemodule.Scene_CreateNew()\ns.CreateInnerData()\n"
                         "gamemodule.GameManager_SetScene(s)\n"
                         "b = gamemodule.Billboard_CreateNew()\nb.CreateInnerData()\n"
                         "b.Set(0, 0, 1, 10, 10)\ns.AddBillboard(b)\ngamemodule.r_billboards(1)\n"
                         "drawn = []\n"
                         "def Draw():\n"
                         "    drawn.append(1)\n") + row.RenderFunc)
                .c_str());
  ASSERT_EQ(Game().Dispatcher.GetConsoleCount(), 1);
  Game().Tick();
  EXPECT_EQ(Eval("len(drawn)").AsInt(), 1); // the callable ran once
  ASSERT_EQ(Game().Quit_b, row.Quits ? 1 : 0);
  if (!row.Quits) {
    EXPECT_EQ(Game().Dispatcher.GetCurrentConsoleIndex(), 0);
    return;
  }
  EXPECT_EQ(Game().Dispatcher.GetConsoleCount(), 0);
  HWND h = Window().Window_h;
  EXPECT_EQ(App().RunMainLoop(), ZApplication::LoopEnd_Quit);
  EXPECT_TRUE(Game().IsShutDown());
  EXPECT_FALSE(IsWindow(h));
}

INSTANTIATE_TEST_SUITE_P(
    RenderCallables, RemoveConsoleTest,
    ::testing::Values(ConsoleRow{"RemovesTheLast",
                                 "    gamemodule.RemoveConsole(0)\n"
                                 "b.SetRenderFunc(Draw)\n",
                                 true},
                      ConsoleRow{"RemovesAndMakesANewOneCurrent",
                                 "    gamemodule.RemoveConsole(0)\n"
                                 "    gamemodule.SetConsole(gamemodule.NewConsole())\n"
                                 "b.SetRenderFunc(Draw)\n",
                                 false}),
    [](const ::testing::TestParamInfo<ConsoleRow>& info) { return std::string(info.param.Name); });

} // namespace
