// The process entry. main builds the game manager first, which starts the
// interpreter, hands the argument vector to the main window and runs WinMain.
// The end is one ordered sequence that main owns: WinMain's teardown (the game
// shut down, its preferences written, the interpreter ended after the scripts'
// exit handlers), then the game manager, before main returns, so that no static
// object's destructor ever touches the interpreter, an engine walk or an engine
// object. Exit codes: 0 after a normal end (also a script's sys.exit()), -1 (255)
// when the start fails, 3 after Abort in an assertion box.
#include "game/ZApplication.h"
#include "game/ZGameManager.h"
#include "game/ZMainWindow.h"
#include "render/ZConsole.h"

namespace {

// The game's console: the default font and the panel background, one reference of each.
ZConsoleOverlay* MakeConsole() {
  ZGameManager* game = ZGameManager::Instance;
  if (game == nullptr) return nullptr;
  return new ZConsole(game->LoadFont("wh_tahoma11"), game->LoadMaterial("altaqua.bmp"));
}

} // namespace

int main(int argc, char** argv) {
  ZGameManager game;
  ZMainWindow::SetCommandLine(argc, argv);
  ZConsoleOverlay::SetFactory(&MakeConsole);
  const int status = WinMain(nullptr, nullptr, argc > 1 ? argv[1] : nullptr, SW_SHOWNORMAL);
  // Whatever way WinMain ended, the game is shut down here at the latest, with no walk open.
  game.ShutdownGame();
  return status;
}
