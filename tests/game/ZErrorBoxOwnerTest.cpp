// Which window owns the game's message boxes: the main window once the game has
// made it, for the error box, the start-up box and the renderer's failure box
// alike; assertion boxes never have one.
#include "tests/game/ZGameTestHost.h"

#include "core/ShowErrorBox.h"
#include "core/ZAssert.h"
#include "core/ZPythonInterpreter.h"
#include "game/ZApplication.h"
#include "game/ZMainWindow.h"
#include "platform/WhMessageBox.h"

#include <gtest/gtest.h>

using namespace ZGameTest;

TEST(ErrorBoxOwner, MainWindowOwnsTheGamesBoxes) {
  ASSERT_TRUE(Start());
  const HWND main = Window().Window_h;
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(GetErrorBoxOwner(), main);

  struct Case {
    const char* Name;
    void (*Show)();
    const char* Text;
    HWND Owner;
  };
  const Case cases[] = {
      {"error box", [] { ShowErrorBox("Sound init failure", MB_OK | MB_ICONHAND); }, "Sound init failure", main},
      {"start-up box", [] { ZPythonInterpreter::ShowStartupError(); }, "Error while starting WyrmHarbour", main},
      {"renderer box", [] { ZMainWindow::ShowOpenGLInitFailure(); }, "OpenGl init failure. App will be terminated.", main},
      {"assertion box", [] { AssertFailed("x", "ZArchive", 1, "f"); }, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    c.Show();
    const WhMessageBoxRecord box = WhLastMessageBox();
    EXPECT_EQ(box.Owner, c.Owner) << c.Name;
    if (c.Text != nullptr) {
      EXPECT_EQ(box.Text, c.Text) << c.Name;
      EXPECT_EQ(box.Caption, "Wyrm Harbour: Nine Ashen Gates") << c.Name;
    }
  }
}

// Before the main window exists, and once it is gone, the boxes have no owner.
TEST(ErrorBoxOwner, NoWindowNoOwner) {
  if (ZApplication::Instance != nullptr) GTEST_SKIP() << "a game was started in this process";
  EXPECT_EQ(GetErrorBoxOwner(), nullptr);
  ShowErrorBox("before the window", MB_OK);
  EXPECT_EQ(WhLastMessageBox().Owner, nullptr);
  int notAWindow = 0;
  SetErrorBoxOwner(&notAWindow);
  EXPECT_EQ(GetErrorBoxOwner(), nullptr);
  ZPythonInterpreter::ShowStartupError();
  EXPECT_EQ(WhLastMessageBox().Owner, nullptr);
}
