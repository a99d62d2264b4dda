// The process entry. The game manager is built during static initialisation,
// before main, and starts the interpreter; main hands the argument vector to the
// main window and runs WinMain. Exit codes: 0 after a normal end, -1 (255) when
// the start fails, 3 after Abort in an assertion box.
#include "game/ZApplication.h"
#include "game/ZGameManager.h"
#include "game/ZMainWindow.h"
#include "render/ZConsole.h"

namespace {

ZGameManager g_GameManager;

// The game's console: the default font and the panel background, one reference of each.
ZConsoleOverlay* MakeConsole() {
  ZGameManager* game = ZGameManager::Instance;
  if (game == nullptr) return nullptr;
  return new ZConsole(game->LoadFont("wh_tahoma11"), game->LoadMaterial("altaqua.bmp"));
}

} // namespace

int main(int argc, char** argv) {
  ZMainWindow::SetCommandLine(argc, argv);
  ZConsoleOverlay::SetFactory(&MakeConsole);
  return WinMain(nullptr, nullptr, argc > 1 ? argv[1] : nullptr, SW_SHOWNORMAL);
}
