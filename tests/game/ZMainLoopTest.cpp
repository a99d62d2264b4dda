// The main loop with a manual clock and messages put on the queue, and the
// game's shut-down order.
#include "tests/game/ZGameTestHost.h"

#include "core/ZPythonInterpreter.h"
#include "core/ZResourceTable.h"
#include "game/ZApplication.h"
#include "game/ZGameManager.h"
#include "game/ZMainWindow.h"
#include "platform/WhClock.h"
#include "platform/WhInput.h"
#include "platform/WhWindow.h"
#include "render/ZRenderBackEnd.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace ZGameTest;

namespace {

class MainLoopTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Start());
    // The manual clock starts where the application's clocks stand.
    Clock.Now = static_cast<LONGLONG>(App().StartTime_ui) * 1000000 + static_cast<LONGLONG>(App().RealTime_ui) * 1000000;
    Scoped = std::make_unique<WhScopedClock>(&Clock);
    ClearRecords();
    // Drop what the start-up left on the queue (focus and activation).
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    ClearRecords();
  }
  void TearDown() override { Scoped.reset(); }

  static HWND H() { return Window().Window_h; }
  WhManualClock Clock;
  std::unique_ptr<WhScopedClock> Scoped;
};

TEST_F(MainLoopTest, QuitMessageEndsTheLoopWithoutCloseOrTick) {
  const int frames = RenderBackEnd_p->GetFrameCount();
  PostMessageA(H(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
  PostQuitMessage(0);
  EXPECT_EQ(App().RunMainLoop(), ZApplication::LoopEnd_QuitMessage);
  EXPECT_EQ(RenderBackEnd_p->GetFrameCount(), frames); // no tick after the drain
  EXPECT_TRUE(IsWindow(H()));                          // no WM_CLOSE
  EXPECT_FALSE(Game().IsShutDown());
  EXPECT_EQ(Records(), std::vector<std::string>{"lbdown (10, 10, 1)"}); // the rest of the drain was delivered
}

TEST_F(MainLoopTest, QuitFromAHandlerFinishesTheTickAndThePostedMessages) {
  // The real-time handler frees every console: the game must end, but only after this pass.
  RunScript("import gamemodule\n"
            "def EndGame(*args):\n"
            "    gamemodule.Record('end')\n"
            "    gamemodule.RemoveConsole(0)\n"
            "gamemodule.AddMessageHandler(0, 10, EndGame, None)\n");
  Game().Dispatcher.PostMessageByName("GT_GENERAL", "GM_STARTGAME", ZPythonObject::PyNone, ZPythonObject::PyNone);
  ASSERT_EQ(Game().Dispatcher.GetPostedMessageCount(), 1);
  Clock.AdvanceMilliseconds(20);
  HWND h = H();
  EXPECT_EQ(App().RunMainLoop(), ZApplication::LoopEnd_Quit);
  EXPECT_EQ(RecordsStartingWith("end").size(), 1u);
  EXPECT_EQ(Game().Dispatcher.GetPostedMessageCount(), 0); // delivered before the loop ended
  EXPECT_TRUE(Game().IsShutDown());                        // the window was closed at the next test
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(RenderBackEnd_p, nullptr);
}

TEST_F(MainLoopTest, HaltGameInATimerEndsTheLoopOnThatFrame) {
  // No dispatch runs around a timer callback: the frame itself must see that
  // every console is gone, skip the timers after it and end the loop.
  RunScript("import gamemodule\n"
            "def Halt(id):\n"
            "    gamemodule.Record('halt')\n"
            "    gamemodule.HaltGame()\n"
            "def Late(id):\n"
            "    gamemodule.Record('late')\n");
  Game().SetTimer(0.0f, Eval("Halt"));
  Game().SetTimer(0.0f, Eval("Late"));
  Clock.AdvanceMilliseconds(20);
  App().Tick();
  EXPECT_EQ(RecordsStartingWith("halt"), (std::vector<std::string>{"halt", "haltgame ()"}));
  EXPECT_TRUE(RecordsStartingWith("late").empty());
  ASSERT_EQ(Game().Quit_b, 1); // without it the loop below would never end
  // The loop's first test closes the window: no further tick (the clock would show it).
  Clock.AdvanceMilliseconds(20);
  const std::uint32_t realTime = App().RealTime_ui;
  HWND h = H();
  EXPECT_EQ(App().RunMainLoop(), ZApplication::LoopEnd_Quit);
  EXPECT_EQ(App().RealTime_ui, realTime);
  EXPECT_TRUE(Game().IsShutDown());
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(MainLoopTest, MovesInOneDrainGiveOneMessageWithTheLastPosition) {
  RunScript("import gamemodule\n"
            "def EndGame(*args):\n"
            "    gamemodule.RemoveConsole(0)\n"
            "gamemodule.AddMessageHandler(0, 10, EndGame, None)\n");
  PostMessageA(H(), WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
  PostMessageA(H(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(40, 60));
  PostMessageA(H(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(41, 61)); // the same scaled position: stays pending
  Clock.AdvanceMilliseconds(20);
  App().RunMainLoop();
  EXPECT_EQ(RecordsStartingWith("move"), std::vector<std::string>{"move (20, 30, 1)"});
}

TEST_F(MainLoopTest, AnotherWindowInFrontSleepsBeforeTheFrame) {
  // Without focus the application is not in front: each tick waits 100 ms,
  // which the next real-time step includes.
  ASSERT_TRUE(WhPushWindowEvent(H(), SDL_WINDOWEVENT_FOCUS_LOST));
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  ASSERT_NE(GetForegroundWindow(), H());
  App().Tick();
  const std::uint32_t before = App().RealTime_ui;
  Clock.AdvanceMilliseconds(5);
  App().Tick();
  EXPECT_EQ(App().RealTime_ui - before, 105u);
}

TEST_F(MainLoopTest, PauseKeepsGameTimeAndResumeRestartsRealTime) {
  App().Tick();
  App().SetPaused(true);
  EXPECT_EQ(App().GameTime_ui, App().PrevGameTime_ui);
  const std::uint32_t game = App().GameTime_ui;
  Clock.AdvanceMilliseconds(10000);
  App().Tick();
  EXPECT_EQ(App().GameTime_ui, game);
  Clock.AdvanceMilliseconds(10000);
  App().SetPaused(false);
  Clock.AdvanceMilliseconds(16);
  App().Tick();
  EXPECT_EQ(App().RealTime_ui - App().PrevRealTime_ui, 16u);
  EXPECT_EQ(App().GameTime_ui - App().PrevGameTime_ui, 16u);
}

TEST_F(MainLoopTest, ShutdownRunsOnceInOrder) {
  RunScript(("import gamemodule, os\n"
             "def HaltCheck(*args):\n"
             "    gamemodule.Record('halt prefs=%d' % len([n for n in os.listdir(r'" +
             DocumentsFolder() + "/Zimbrel Games/Wyrm Harbour') if n.startswith('wh.')]))\n"
             "gamemodule.AddMessageHandler(2, 2, HaltCheck, None)\n")
                .c_str());
  ASSERT_NE(ZPythonInterpreter::Instance, nullptr);
  ASSERT_NE(Game().GetResourceTable(), nullptr);
  EXPECT_TRUE(Game().ShutdownGame());
  // GM_HALTGAME reached the scripts before the preferences were written.
  EXPECT_EQ(RecordsStartingWith("halt prefs"), std::vector<std::string>{"halt prefs=0"});
  EXPECT_EQ(RecordsStartingWith("haltgame").size(), 1u);
  bool written = false;
  for (const auto& entry : std::filesystem::directory_iterator(DocumentsFolder() + "/Zimbrel Games/Wyrm Harbour"))
    if (entry.path().filename().string().rfind("wh.", 0) == 0) written = true;
  EXPECT_TRUE(written);
  EXPECT_EQ(ZPythonInterpreter::Instance, nullptr);
  EXPECT_EQ(Game().Console_p, nullptr);
  EXPECT_EQ(WhiteMaterial_p, nullptr);
  EXPECT_EQ(DefaultFont_p, nullptr);
  EXPECT_EQ(Game().GetResourceTable(), nullptr);
  EXPECT_EQ(ZResourceTable::GetActive(), nullptr);
  // A second call, the window's close and later frames do nothing more.
  ClearRecords();
  EXPECT_TRUE(Game().ShutdownGame());
  HWND h = H();
  Window().Close();
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(RenderBackEnd_p, nullptr);
  Game().Tick();
  Game().UpdateScene();
  EXPECT_TRUE(Records().empty());
}

} // namespace
