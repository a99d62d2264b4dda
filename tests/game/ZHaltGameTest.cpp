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

} // namespace
