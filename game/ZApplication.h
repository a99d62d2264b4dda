// The process entry and the application object: it owns the main window, keeps
// the game's two clocks (real time, and game time, which stands still while the
// game is paused), holds the lobby's session description and runs one
// application tick per pass of the main loop.
#pragma once

#include "platform/WhWindow.h"

#include <cstdint>

class ZMainWindow;
class ZNetworkDialog;

// The session description the lobby hosts and searches with (72 bytes on the wire).
struct ZAppDesc {
  std::uint32_t Size;            // 72
  std::uint32_t Flags;           // 1: client-server session
  std::uint8_t Instance[16];     // the session's own identifier (filled by the host)
  std::uint8_t Application[16];  // the program's application identifier
  std::uint32_t MaxPlayers;
  std::uint32_t CurrentPlayers;
  const char16_t* SessionName;   // filled by the server when it hosts
  const char16_t* Password;
  void* ReservedData;
  std::uint32_t ReservedDataSize;
  void* ApplicationReservedData;
  std::uint32_t ApplicationReservedDataSize;
};

class ZApplication {
public:
  static ZApplication* Instance;                     // the one application, null until WinMain made it
  static constexpr std::uint32_t AppDescSize = 72;
  static constexpr std::uint32_t SessionClientServer = 1;
  static const std::uint8_t ApplicationGuid[16];     // the program's fixed application identifier

  // How the main loop ended.
  enum LoopEnd {
    LoopEnd_Quit,        // the quit byte was set: the main window was closed (the game's shut-down)
    LoopEnd_QuitMessage, // a WM_QUIT was taken from the queue: the window is already going
  };

  explicit ZApplication(HINSTANCE instance); // no window, not paused, clocks at 0, start time now
  ~ZApplication();
  ZApplication(const ZApplication&) = delete;
  ZApplication& operator=(const ZApplication&) = delete;

  bool Init();                 // COM, main window (preferences read), window and renderer, game manager started, defaults applied
  void Tick();                 // clocks, a pause while another window is in front, the game manager's frame, GL errors
  void SetPaused(bool paused); // stops or restarts game time; resuming restarts the real-time measurement
  void Shutdown();             // the main window destroyed (closing it when it still stands), COM released; with no walk open
  LoopEnd RunMainLoop();       // the main loop, until the quit byte is set or a WM_QUIT arrives
  void EndGame();              // the game's one teardown, with no walk open: the main window closed (which shuts the game manager down), else the game manager shut down by itself
  bool RunFrame(bool& quitMessage); // one pass of it: false when the loop ends (quitMessage: a WM_QUIT was taken)
  void ShowMainWindow();       // shown, raised and focused

  // Fields.
  ZMainWindow* MainWindow_p;
  bool Paused_b;
  std::uint32_t PrevGameTime_ui;
  std::uint32_t GameTime_ui;
  std::uint32_t StartTime_ui;
  std::uint32_t PrevRealTime_ui;
  std::uint32_t RealTime_ui;
  std::int32_t VideoPlaying_b;
  ZNetworkDialog* NetworkDialog_p;
  HINSTANCE Instance_h;
  ZAppDesc AppDesc;
};

int WinMain(HINSTANCE instance, HINSTANCE previous, char* commandLine, int showCommand); // 0 after a normal end, -1 when the start fails
