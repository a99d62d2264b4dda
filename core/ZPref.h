// The player's preferences and key bindings, the base part of the main window.
//
// The preferences live in the user folder as "wh." + the login name ("wh.default"
// without one): a chunk file with the header words (5, 0) and one script value, the
// preferences dict. Defaults come from the script module cfg_default. Key events go
// through TranslateKey, which turns the player's binding of an action into the
// action's default key, so that scripts are written against default keys only, and
// which can lock the keyboard down to a list of allowed keys while one script
// console is current.
#pragma once

#include "core/ZPythonObject.h"
#include "core/ZString.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ZChunkFile;

class ZPref {
public:
  static constexpr std::uint32_t FileHeaderWord1 = 5;
  static constexpr std::uint32_t FileHeaderWord2 = 0;
  static constexpr std::uint64_t MaxFileBytes = 16u << 20; // largest preferences file read, and written
  static constexpr int PrefNameCount = 17;
  static const char* const PrefNames[PrefNameCount]; // the preference names, in the order they are read
  static constexpr const char* LockedKeysName = "lockedkeys";
  static constexpr const char* OverlandSceneName = "overland";
  static constexpr int NoKey = -10000;               // what a key entry that is no number stands for

  // The name of the game manager's current scene: false when there is no scene.
  using SceneNameSource = std::function<bool(ZString& name)>;
  // The account name the preferences file is named after.
  using UserNameSource = std::function<std::string()>;
  static void SetSceneNameSource(SceneNameSource source); // replaces the source (empty: never a scene)
  static void SetUserNameSource(UserNameSource source);   // replaces the source (empty: the login name)
  // Where the preferences' notes go: true when the line reached a console.
  using ConsoleLineSink = std::function<bool(const ZString& line)>;
  static void SetConsoleLineSink(ConsoleLineSink sink);   // replaces the sink (empty, or a line it did not take: the debugger output)
  static void PrintLine(const std::string& line);         // one line to the sink
  static std::string SafeFileNamePart(const std::string& userName); // the name as one file-name component: separators and control bytes become '_', "default" when empty

  ZPref();  // mode on, nothing locked, the 17 names; reads the preferences file
  ~ZPref(); // writes the file when no save has been made yet and the interpreter still runs
  ZPref(const ZPref&) = delete;
  ZPref& operator=(const ZPref&) = delete;

  // The preferences file.
  bool GetFileName(std::string& path) const; // user folder + "wh." + user name; false without a user folder
  bool Load();                               // reads the file: header (5, 0) and a dict; false (Prefs kept) when it is missing, cannot be read whole (the file is then kept as it is, see IsFileKept) or its header or value is wrong or damaged (see IsFileBad); a pair whose key is no key is left out with one line, the rest kept
  bool Save();                               // writes header (5, 0) and Prefs beside the file and renames it into place; false (old file kept) when it could not be written whole, or when the file could not be read this run; a pair whose key would not read back, or whose value cannot be stored whole, is left out with one line
  bool IsFileKept() const { return FileKept_b; } // the file was there but could not be read whole (too many open files, an I/O error, past the cap, no regular file): this run keeps it as it is and writes none
  bool IsFileBad() const { return FileBad_b; }   // the file was read whole but holds no preferences: InitDefaults keeps it as "<name>.bad"
  static bool SavePyObject(ZChunkFile& file, const ZPythonObject& value); // appends one script value
  static bool LoadPyObject(ZChunkFile& file, ZPythonObject& value);       // reads the script value at the current chunk

  // Defaults and key maps.
  bool InitDefaults();                                                      // after the interpreter's start-up: defaults from cfg_default, a file that does not parse moved to "<name>.bad", key maps built; true
  bool LoadDefaults(const ZPythonObject& dict, const std::vector<const char*>& names); // dict[name] = a copy of cfg_default's attribute (None when missing); true
  bool BuildKeyMaps();                                                      // the four key vectors from "ocam" and "bcam"; a spell hot key on a battle binding's key is dropped; true

  // Keys.
  int TranslateKey(int key, int* rawKey);      // the key code to report (0: none); rawKey (when given) gets the key to report as typed, or 0
  bool IsKeyLocked(int key) const;             // the keyboard lock holds the key back in the current console
  bool IsKeyValid(const ZPythonObject& keyMaps, int key, const ZPythonObject& modeAction); // binds the key to [mode, action] in the key maps, taking it from the mode's other actions; false (nothing changed) for a locked key or bad arguments
  void LockKeyboard(bool on, const ZPythonObject& allowed); // locks (or unlocks) the keyboard in the current console; allowed: list of lists whose second element is a key
  static int FindKey(const std::vector<int>& keys, int key); // index of the first element equal to key, or -1

  bool SetMode(bool mode);                     // the previous mode; while off keys pass untranslated
  bool GetMode() const { return Mode_b; }
  bool IsLoaded() const { return Loaded_b; }   // the preferences file was read (or the defaults taken)
  bool IsLocked() const { return Locked_b; }
  int GetLockConsole() const { return LockConsole; }
  const ZPythonObject& GetPrefs() const { return Prefs; }           // the preferences dict itself
  const ZPythonObject& GetDefaultPrefs() const { return Defaults; } // the defaults dict (without "lockedkeys") itself
  const ZPythonObject& GetLockedDefaults() const { return DefaultsLocked; } // the defaults dict with "lockedkeys"
  void ImportPrefs(const ZPythonObject& dict); // the dict object becomes the preferences, together with the key maps read from it (a nested import that ends first is replaced whole)
  const std::vector<const char*>& GetKeyNames() const { return KeyNames; }
  const std::vector<int>& GetOverlandDefaultKeys() const { return OverlandDefaultKeys; }
  const std::vector<int>& GetOverlandUserKeys() const { return OverlandUserKeys; }
  const std::vector<int>& GetBattleDefaultKeys() const { return BattleDefaultKeys; }
  const std::vector<int>& GetBattleUserKeys() const { return BattleUserKeys; }

private:
  static bool CurrentSceneName(ZString& name); // the scene source's answer (false: no scene)
  static ZString CurrentConsoleName();         // name of the script dispatcher's current console ("" when none)
  static int CurrentConsoleIndex();            // index of the script dispatcher's current console (-1 when none)
  bool TranslateMapped(int key, int* rawKey, const std::vector<int>& defaults, const std::vector<int>& user, bool battle, int& result) const; // one key map's rule; false when the plain rule applies
  // The four key vectors, as read from a defaults dict and a preferences dict.
  struct KeyMaps {
    std::vector<int> OverlandDefaults;
    std::vector<int> OverlandUser;
    std::vector<int> BattleDefaults;
    std::vector<int> BattleUser;
  };
  static void BuildKeyMap(const ZPythonObject& defaultsMap, const ZPythonObject& userMap, const ZPythonObject& spells,
                          std::vector<int>& defaults, std::vector<int>& user); // appends one mode's two vectors (spells: the hot keys a binding takes, or no object)
  static KeyMaps ReadKeyMaps(const ZPythonObject& defaultsLocked, const ZPythonObject& prefs); // both modes' vectors, read aside
  void Install(const ZPythonObject& prefs, KeyMaps& maps); // the preferences and their key maps go in together

  bool Mode_b;
  bool Loaded_b;
  ZPythonObject Prefs;
  ZPythonObject DefaultsLocked;
  ZPythonObject Defaults;
  std::vector<const char*> KeyNames;
  std::vector<int> OverlandDefaultKeys;
  std::vector<int> OverlandUserKeys;
  std::vector<int> BattleDefaultKeys;
  std::vector<int> BattleUserKeys;
  bool Locked_b;
  int LockConsole;
  ZPythonObject AllowedKeys;
  bool SaveTried_b; // Save ran this run (the destructor then writes nothing)
  bool FileKept_b;  // the file could not be read: nothing is written over it this run
  bool FileBad_b;   // the file read whole does not parse
};
