// Script messages. A message (type, code, argument 1, argument 2) goes to the
// handlers registered for its code under its type in the current console, newest
// registration first; argument 1 goes only to the type's filter, argument 2 is the
// handlers' argument tuple. Consoles are sets of message types that the user interface
// swaps in and out. The dispatcher also holds the script module "gamemodule" and fills
// it with the engine's module functions, in a fixed order of registration slots.
#pragma once

#include "core/ZPythonObject.h"
#include "core/ZString.h"
#include "platform/WhTypes.h"

#include <memory>
#include <vector>

struct ZMessageConsole;
struct ZMessageType;
struct ZPostedMessage;

// The registrations that fill "gamemodule", run in this order. An area fills its slot
// (SetModuleRegistration) before InitGameModule runs; an empty slot is skipped.
enum ZGameModuleSlot {
  ZGameModuleSlot_Dispatcher,                // the dispatcher's nine functions (filled here)
  ZGameModuleSlot_Scene,                     // Scene_CreateNew
  ZGameModuleSlot_GameManager,               // the game manager's module functions
  ZGameModuleSlot_Billboard,                 // Billboard_CreateNew
  ZGameModuleSlot_Material,                  // Material_CreateNew
  ZGameModuleSlot_ShaderPass,                // ShaderPass_CreateNew
  ZGameModuleSlot_Texture,                   // Texture_CreateNew
  ZGameModuleSlot_Spray,                     // Spray_CreateNew
  ZGameModuleSlot_SprayModGravity,           // SprayModGravity_CreateNew
  ZGameModuleSlot_SprayModDeflector,         // SprayModDeflector_CreateNew
  ZGameModuleSlot_SprayModRotate,            // SprayModRotate_CreateNew
  ZGameModuleSlot_DomainShield,              // DomainShield_CreateNew
  ZGameModuleSlot_PlanarProjTexture,         // PlanarProjTexture_CreateNew
  ZGameModuleSlot_Billboard3D,               // Billboard3D_CreateNew
  ZGameModuleSlot_TexturedLine,              // TexturedLine_CreateNew
  ZGameModuleSlot_Sound3DEx,                 // Sound3DEx_CreateNew
  ZGameModuleSlot_GraphObject,               // GraphObject_CreateNew
  ZGameModuleSlot_Light,                     // Light_CreateNew
  ZGameModuleSlot_MentalityCommandProcessor, // MentalityCommandProcessor_CreateNew
  ZGameModuleSlot_MentalityGameObject,       // MentalityGameObject_CreateNew
  ZGameModuleSlot_Archive,                   // Archive_CreateNew
  ZGameModuleSlot_PPref,                     // PPref_CreateNew
  ZGameModuleSlot_Count
};

class ZMessageDispatcher {
public:
  using ModuleRegistration = void (*)(); // adds an area's table to "gamemodule" (ZPyBinding::AddModuleFunctions)
  using QuitRequest = void (*)();        // asked to end the game when a handler has freed every console

  static void SetModuleRegistration(ZGameModuleSlot slot, ModuleRegistration registration); // fills (or empties) a slot
  static ModuleRegistration GetModuleRegistration(ZGameModuleSlot slot);                  // the slot's function, or null
  static void SetQuitRequest(QuitRequest request);    // the game manager's quit: sets its quit byte when it has its window
  static ZMessageDispatcher* GetScriptDispatcher();   // the dispatcher the script functions work on (the one that built "gamemodule"), or null

  ZMessageDispatcher();  // console 0 (empty name) current, empty queue, sets ZPythonInterpreter::IsAlive
  ~ZMessageDispatcher(); // frees every console, the queue and both module holders
  ZMessageDispatcher(const ZMessageDispatcher&) = delete;
  ZMessageDispatcher& operator=(const ZMessageDispatcher&) = delete;

  bool InitGameModule();  // "gamemodule" made and filled slot by slot; this becomes the script dispatcher; true
  static void InitModule(); // adds the nine dispatcher functions to "gamemodule"
  void Shutdown();        // SendHaltGame when the start-up ran, every console freed, holders cleared, IsAlive cleared
  void SendHaltGame();    // GT_GENERAL / GM_HALTGAME to the current console, then to console 0 (the game's) when another was current; nothing without a current console

  int NewConsole();                                // appends an empty, unnamed console; its index (the current console stays)
  int SetConsole(int index);                       // makes it current, sets need-break; the previous index (the index when none was current), -1 when out of range
  void RemoveConsole(int index);                   // frees it (later ones move down); current: the first left, or none; sets need-break
  void ClearConsoles();                            // frees every console; no current console
  bool SetConsoleName(int index, const char* name); // false when out of range
  ZString GetConsoleName(int index, int* consoleIndex) const; // index < 0: the current console; out of range (or none current): "" and -1
  int GetConsoleCount() const { return static_cast<int>(Consoles_vp.size()); } // number of consoles
  int GetCurrentConsoleIndex() const;              // index of the current console, -1 when none

  int FindMessageType(int type) const;             // index of the type in the current console, -1 when unknown or no console
  void RegisterMessageType(int type, const ZPythonObject& filter); // adds the type to the current console (kept when known); a non-callable filter is None
  void AddMessageHandler(int type, int code, const ZPythonObject& handler, const ZPythonObject& extra); // before the first node whose code is >= code
  void AddMessageHandlerByName(const char* typeName, const char* codeName, const ZPythonObject& handler, const ZPythonObject& extra);
  void RemoveMessageHandler(int type, int code, ZPythonObject handler, ZPythonObject extra); // matching handlers become None (a filtered type asks its filter)
  void RemoveMessageHandlerByName(const char* typeName, const char* codeName, ZPythonObject handler, ZPythonObject extra);
  ZPythonObject SendMessage(int type, int code, ZPythonObject argument1, ZPythonObject argument2); // int 0 when nobody listens, else PyOne
  ZPythonObject SendMessageByName(const char* typeName, const char* codeName, ZPythonObject argument1, ZPythonObject argument2); // int 0 for a missing name
  void PostMessageByName(const char* typeName, const char* codeName, ZPythonObject argument1, ZPythonObject argument2); // queued for ProcessPostedMessages
  void ProcessPostedMessages();                    // delivers the queue, including messages posted meanwhile, then empties it; need-break is cleared before each message
  int GetHandlerCount() const;                     // handlers of every type of the current console, removed ones that no dispatch has unlinked yet included
  int GetPostedMessageCount() const { return static_cast<int>(Queue_vp.size()); } // messages waiting

  void SetNeedBreak(bool needBreak) { NeedBreak_b = needBreak ? 1 : 0; } // while set a dispatch stops before its next handler
  bool GetNeedBreak() const { return NeedBreak_b != 0; }

private:
  std::shared_ptr<ZMessageType> FindType(int type) const; // the type in the current console, or null
  bool LookUpNames(const char* typeName, const char* codeName, int* type, int* code); // through "globalscript"
  bool ConsoleStands(unsigned serial) const;       // the current console is still the one with that serial

  ZMessageConsole* CurrentConsole_p;
  std::vector<std::unique_ptr<ZPostedMessage>> Queue_vp;
  std::vector<std::unique_ptr<ZMessageConsole>> Consoles_vp;
  std::vector<ZString> ConsoleNames_v;
  BYTE NeedBreak_b;
  ZPythonObject GameModule;
  ZPythonObject GlobalScript;

  unsigned NextSerial;  // serial of the next console made
  bool Delivering_b;    // ProcessPostedMessages is running
};
