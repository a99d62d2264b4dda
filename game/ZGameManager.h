// The one object that ties the engine together for the game: it owns the
// resource table, the script message dispatcher, the script timers, the sound
// device and the lobby's server and clients, and points at the current scene and
// the main window. It starts the game once the main window exists, runs one frame
// per Tick, loads resources by kind, loads maps into the current scene, finds the
// user folder and tears everything down once, in a fixed order.
//
// Exactly one exists in the program, built during static initialisation; its
// constructor starts the interpreter, so scripts can run before any window
// exists. After the shut-down has run nothing reaches the scripts any more:
// Tick, UpdateScene and every game-module function do nothing.
#pragma once

#include "core/ZMessageDispatcher.h"
#include "core/ZPythonObject.h"
#include "core/ZString.h"
#include "platform/WhTypes.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class IDirectSound;
class IDirectSoundBuffer;
class ZConsoleOverlay;
class ZFont;
class ZMainWindow;
class ZMaterial;
class ZNetworkClient;
class ZNetworkServer;
class ZResource;
class ZResourceTable;
class ZScene;
class ZTexture;

struct ZScriptTimer {
  std::int32_t Id;        // at least 1, unique among the timers present
  ZPythonObject Callable; // None marks a killed timer
  float Period;           // seconds
  float Remaining;        // seconds until the next call
};

// The process-wide objects the game manager makes at start and releases at the shut-down.
extern ZMaterial* WhiteMaterial_p; // private copy of "white.bmp" with alpha blending
extern ZFont* DefaultFont_p;       // the font "wh_tahoma11"

class ZGameManager {
public:
  static ZGameManager* Instance; // the one game manager (set by its constructor)
  static constexpr float TimeScale = 0.001f;      // milliseconds to seconds
  static constexpr float MaxGameTimeStep = 0.5f;  // the largest game-time step a frame hands on
  static constexpr const char* UserFolderError =
      "The programm can not create files in the user folder.\nCheck you permissions.\n"; // string resource 104

  ZGameManager();          // dispatcher (console 0), sound on, fog of war on, interpreter started
  virtual ~ZGameManager(); // frees what is left of the dispatcher's consoles and the timers
  ZGameManager(const ZGameManager&) = delete;
  ZGameManager& operator=(const ZGameManager&) = delete;

  // Life cycle.
  bool InitGame();         // resource table, sound, "gamemodule", interpreter start-up, the sweep of left-behind new files, palette, white material, font, console, GM_INITGAME; false when the module or the start-up fails, or after the shut-down; a start-up that a script's sys.exit() ended answers true with the quit asked
  void SweepLeftBehindFiles(); // removes the new files killed writers left in the user folder's and the data folder's trees
  bool ShutdownGame();     // runs the shut-down once (later calls do nothing); inside a walk or script call only asks to quit (Quit_b); always true
  bool IsShutDown() const { return ShutDown_b; } // the shut-down has run
  void BeginEnd();         // the end begins (HaltGame, the shut-down): its watch starts, once, before the halt is sent (WhEndWatch)
  void GoOnAfterHalt();    // a host that goes on after a halt (the saboteur): no quit asked for, the end's watch stopped
  void SetWindow(ZMainWindow* window) { Window_p = window; }
  ZMainWindow* GetWindow() const { return Window_p; }
  ZResourceTable* GetResourceTable() const { return ResourceTable_p; }
  int GetMessageHandlerCount() const { return Dispatcher.GetHandlerCount(); } // handlers of the current console

  // Frame.
  void Tick();             // game timer, need-break cleared, shadow casters, clear, UpdateScene, Render, swap
  void UpdateScene();      // frame and game-time messages, the scene's update, the script timers
  void Render();           // front-end ring restart, back-end frame, the scene's render, GL errors

  // Scenes.
  void SetScene(ZScene* scene);               // makes the scene current (null: none); not owned
  ZScene* GetScene() const { return CurrentScene_p; }
  void SceneDestroyed(ZScene* scene);         // forgets the scene when it was the current one

  // Script timers.
  int SetTimer(float period, const ZPythonObject& callable); // appends a timer that fires after one period; its id
  void KillTimer(int id);                     // the first timer of that id is killed (erased at the next UpdateScene)
  int GetFreeTimerId() const;                 // the smallest id >= 1 that no timer (killed ones included) holds
  const std::vector<ZScriptTimer>& GetTimers() const { return Timers_v; }
  void ClearTimers();                         // no timers, every id free (the shut-down's clean-up)

  // Loading by kind; each result carries one reference for the caller.
  ZMaterial* LoadMaterial(const ZString& name);     // "mtl_" + name; its script module runs once
  ZTexture* LoadTexture(const ZString& name);       // the name as key; null when no indexed file has it
  ZMaterial* MakeWhiteMaterial(const ZString& name); // a private copy of the material with alpha blending on its first pass; without its texture a debug line and a one-texel white texture instead
  ZResource* LoadGraphObject(const ZString& name);  // the name as key; null when no indexed file has it; own name set to the name
  ZFont* LoadFont(const ZString& name);             // "fnt_" + name
  ZResource* LoadSound(const ZString& name);        // "snd_" + name
  ZResource* LoadSound3D(const ZString& name);      // "snd3d_" + name
  ZResource* LoadSceneObject(const ZString& name);  // "mental_" + name; its InitByName runs once

  // Maps and scenes.
  static bool IsMapNameSafe(const char* name);      // one file-name component: not empty, no separator, not "." or ".."
  bool LoadMap(const char* name);                   // "data\maps\" + name + ".map" into the current scene; false when it cannot be read
  bool LoadScene(const char* name, const ZPythonObject& argument); // clock paused, map module's Initialize(argument), LoadMap, clock resumed; LoadMap's result

  // Network holders.
  ZNetworkServer* CreateNetworkServer(bool networked, const ZString& sessionName); // made once, then hosted; null when hosting fails (a server made for it is deleted)
  bool CloseNetworkServer();                        // closes and deletes it; true
  ZNetworkClient* CreateNetworkClient(bool local);  // appended, then Init; null when Init fails (the client stays listed)
  void CloseNetworkClients();                       // closes and deletes every client
  bool RemoveNetworkClient(const void* playerName); // the client whose player-name field lies there; false when none
  bool CreateSinglePlayerGame();                    // a local server with one local client joined to it
  ZNetworkServer* GetNetworkServer() const { return NetworkServer_p; }
  const std::vector<ZNetworkClient*>& GetNetworkClients() const { return NetworkClients_vp; }

  // Other.
  bool IsKeyPressed(int code) const;                // the main window's key state; assertion and false outside 0..255
  bool GetUserFolder(std::string& folder);          // documents folder + "\Zimbrel Games\Wyrm Harbour\", both made when missing; false (box once, quit asked for, no preferences written at the end) when they cannot be
  static bool GetShellFolderPath(std::string& folder, int folderId); // the personal documents folder (id 5); false when unknown
  static void RegisterModule();                     // adds the game manager's functions to "gamemodule"
  void ReleaseMiniMapTexture();                     // gives back the count the resource table keeps of the latest minimap

  // Fields.
  ZResourceTable* ResourceTable_p;
  ZNetworkServer* NetworkServer_p;
  std::vector<ZNetworkClient*> NetworkClients_vp;
  std::vector<ZScriptTimer> Timers_v;
  ZMainWindow* Window_p;
  ZScene* CurrentScene_p;
  IDirectSound* DirectSound_p;
  IDirectSoundBuffer* PrimaryBuffer_p;
  BYTE SoundEnabled_b;
  BYTE FogOfWar_b;
  BYTE Quit_b;
  ZMessageDispatcher Dispatcher;
  ZString CursorName;
  ZConsoleOverlay* Console_p; // the console, null without one

private:
  void StartSound();                 // the device, its cooperative level and the primary buffer; sound off when any fails
  void ReleaseSound();               // primary buffer, then the device
  void ReadTextPalette();            // UITextPalette from ui.UI_TEXT_PALETTE
  bool RunShutdown(bool savePrefs);  // the shut-down's steps
  void EraseTimer(std::size_t index); // removes the timer record; its id is free again

  bool ShutDown_b;      // the shut-down has run
  bool EndWatched_b = false; // the end's watch was begun and not yet ended
  bool FolderFailure_b; // the user folder could not be made (the box was shown)

  // The ids below TimerIdEnd are held by a timer or listed in FreeTimerIds_s;
  // those from TimerIdEnd on are free. The smallest free id is then the first
  // listed one, or TimerIdEnd, without a walk over the timers.
  std::set<std::int32_t> FreeTimerIds_s;
  std::int32_t TimerIdEnd;
};
