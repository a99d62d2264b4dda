#include "core/ZPref.h"

#include "core/ZArchiveCodec.h"
#include "core/ZChunkFile.h"
#include "core/ZMessageDispatcher.h"
#include "core/ZPrefProxy.h"
#include "core/ZPyBinding.h"
#include "core/ZPythonInterpreter.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhFileRead.h"
#include "platform/WhFileSystem.h"
#include "platform/WhPath.h"
#include "platform/WhUserFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

ZPref::SceneNameSource& SceneSource() {
  static ZPref::SceneNameSource source;
  return source;
}

ZPref::UserNameSource& UserSource() {
  static ZPref::UserNameSource source;
  return source;
}

ZPref::ConsoleLineSink& LineSink() {
  static ZPref::ConsoleLineSink sink;
  return sink;
}

// A key as the player's scripts would write it (characters beyond ASCII escaped),
// cut to a line's length.
std::string KeyText(const ZPythonObject& key) {
  std::string text = "?";
  const ZPythonObject repr = key.Ascii(); // ASCII only, so its Latin-1 bytes are the text
  if (const char* ascii = repr.AsString()) text = ascii;
  constexpr size_t MaxKeyText = 120;
  if (text.size() > MaxKeyText) text = text.substr(0, MaxKeyText) + "...";
  return text;
}

// Longest user-name part kept in the file name, so that "wh." in front of it
// still fits one file-name component.
constexpr size_t MaxUserNamePart = 240;

// A copy of a container value, so that the three dicts and the module never share
// a list or dict that the engine or the key-binding screen edits in place.
// Immutable values, and values that cannot be copied, are handed on as they are.
ZPythonObject CopyValue(const ZPythonObject& value) {
  const ZPythonObject::Type type = value.GetType();
  if (type != ZPythonObject::TypeList && type != ZPythonObject::TypeDict) return value;
  ZPythonObject copyModule;
  if (!copyModule.ImportModuleKeepingError(ZPythonObject("copy"))) {
    ZPyBinding::ClearError(0);
    return value;
  }
  ZPythonObject args;
  args.BuildTuple("O", &value);
  ZPythonObject copy = copyModule.CallMethod("deepcopy", args);
  return copy.GetObject() != nullptr ? copy : value;
}

bool SameName(const ZPythonObject& a, const ZPythonObject& b) {
  return a.IsEqualTo(b);
}

bool ListHolds(const ZPythonObject& list, int key) {
  const int n = list.ListSize();
  for (int i = 0; i < n; ++i)
    if (list.GetListItem(i).Equals(key)) return true;
  return false;
}

} // namespace

const char* const ZPref::PrefNames[ZPref::PrefNameCount] = {
    "R_SHADOWS",      "R_FASTSHADOWS", "GORE_BLOOD_AND_VIOLENCE", "DOODAD_EYECANDY", "R_RESOLUTION",
    "R_BITPERPIXEL",  "R_VOLUME",      "R_MOUSE_SENS",            "R_KEYBOARD_SENS", "R_MUSIC",
    "R_HIDE_MINIMAP", "R_ALL_UNITS",   "R_ADV_SELECTION",         "R_SHOW_TUTOR_CONFIRM", "SpellsHK",
    "bcam",           "ocam",
};

void ZPref::SetSceneNameSource(SceneNameSource source) { SceneSource() = std::move(source); }

void ZPref::SetUserNameSource(UserNameSource source) { UserSource() = std::move(source); }

void ZPref::SetConsoleLineSink(ConsoleLineSink sink) { LineSink() = std::move(sink); }

void ZPref::PrintLine(const std::string& line) {
  if (LineSink() && LineSink()(ZString(line.c_str()))) return;
  OutputDebugStringA((line + "\n").c_str());
}

std::string ZPref::SafeFileNamePart(const std::string& userName) {
  std::string part = userName.substr(0, std::min(userName.size(), MaxUserNamePart));
  for (char& c : part) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) c = '_';
  }
  if (part.empty()) part = "default";
  return part;
}

ZPref::ZPref()
    : Mode_b(true), Loaded_b(false), Locked_b(false), LockConsole(-1), SaveTried_b(false), FileKept_b(false), FileBad_b(false) {
  KeyNames.assign(PrefNames, PrefNames + PrefNameCount);
  Loaded_b = Load();
}

ZPref::~ZPref() {
  ZPrefProxy::ForgetPref(this);
  // The game's shut-down saves while the interpreter still runs; when it did not
  // run, the file is written here, but never once the interpreter is gone.
  if (!SaveTried_b && Py_IsInitialized()) Save();
}

bool ZPref::GetFileName(std::string& path) const {
  std::string folder;
  if (!ZPythonInterpreter::GetUserFolder(folder) || folder.empty()) return false;
  if (folder.back() != '/' && folder.back() != '\\') folder += '/';
  const std::string userName = UserSource() ? UserSource()() : WhGetUserName();
  path = folder + "wh." + SafeFileNamePart(userName);
  return true;
}

bool ZPref::Load() {
  std::string path;
  if (!Py_IsInitialized() || !GetFileName(path)) return false;
  // Read whole first: a file that cannot be read now (too many open files, an
  // I/O error, past the cap, something else at its name) may read the next time,
  // and holds settings; only one read whole that does not parse is damaged.
  std::vector<unsigned char> bytes;
  errno = 0;
  const WhReadStatus status = WhReadFile(path, MaxFileBytes, bytes);
  if (status != WhReadStatus::Ok) {
    if (status == WhReadStatus::Failed && errno == ENOENT) return false; // none yet
    FileKept_b = true;
    PrintLine("Preferences: " + WhPathFileName(path) + " could not be read (" + std::strerror(errno) +
              "); it is kept as it is, and this game runs on the defaults");
    return false;
  }
  FileBad_b = true; // until it parses
  const auto word = [&bytes](std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
  };
  if (bytes.size() < 8 || word(0) != FileHeaderWord1 || word(4) != FileHeaderWord2) return false;
  ZChunkFile file;
  void* body = std::malloc(bytes.size() > 8 ? bytes.size() - 8 : 1);
  if (body == nullptr) {
    FileBad_b = false;
    FileKept_b = true;
    return false;
  }
  std::memcpy(body, bytes.data() + 8, bytes.size() - 8);
  file.AttachMemory(body, bytes.size() - 8, false);
  ZPythonObject value;
  ZArchiveCodec::ReadReport report;
  if (!ZArchiveCodec::LoadPythonObject(file, value, nullptr, &report)) {
    Prefs = value; // what the reader made of it (None)
    return false;
  }
  // The file holds the preferences dict, every chunk of it readable; anything else
  // is a damaged file (settings with holes in them would reach the scripts as
  // None). A pair whose key is no key (a file written before such keys were left
  // out) costs only that pair.
  if (value.GetType() != ZPythonObject::TypeDict || report.Damaged) return false;
  FileBad_b = false;
  if (report.DroppedPairs > 0)
    PrintLine("Preferences: " + std::to_string(report.DroppedPairs) + " setting(s) whose key could not be read were left out of " +
              WhPathFileName(path));
  Prefs = value;
  return true;
}

bool ZPref::Save() {
  std::string path;
  if (!Py_IsInitialized() || !GetFileName(path)) return false;
  SaveTried_b = true;
  if (FileKept_b) return false; // the file read at the start may hold settings this run never saw
  // Written into a new file that takes the file's place only when complete, so
  // that a save that fails half-way keeps the previous preferences.
  ZChunkFile file;
  if (!file.Open(path.c_str(), ZChunkFile_Write, false, MaxFileBytes)) return false;
  bool ok = file.WriteInt(static_cast<std::int32_t>(FileHeaderWord1));
  ok = file.WriteInt(static_cast<std::int32_t>(FileHeaderWord2)) && ok;
  // A pair whose key would not read back (a tuple, say) is left out, so that it
  // cannot cost the next start every other setting (inside a value, too: the
  // rest of the value is kept); a setting a part of whose value cannot be stored
  // (a kind the encoding does not hold, nesting past the encoder's depth) is left
  // out whole, as it would otherwise come back with None in that part's place
  // and be taken for a setting the player made. Each value is tried in a chunk
  // that is then dropped, as the element of a list so that it stands as deep as
  // in the dict; its parts' own announcements (an assertion) are made there.
  std::vector<ZPythonObject> leftOut;
  ZPythonObject stored = Prefs;
  if (Prefs.GetType() == ZPythonObject::TypeDict) {
    const ZPythonObject keys = Prefs.GetDictKeys();
    stored.NewDict();
    const int n = keys.GetType() == ZPythonObject::TypeList ? keys.ListSize() : 0;
    for (int i = 0; i < n; ++i) {
      const ZPythonObject key = keys.GetListItem(i);
      const ZPythonObject value = Prefs.GetDictItem(key);
      ZPythonObject trial;
      trial.NewList(1);
      trial.SetListItem(0, value);
      std::vector<ZPythonObject> parts;
      bool whole = false;
      constexpr std::uint32_t TrialChunk = 0;
      file.BeginChunk(TrialChunk, 0);
      ZArchiveCodec::SavePythonObject(file, trial, &parts, &whole);
      file.AbandonChunk(TrialChunk);
      if (whole)
        stored.SetDictItem(key, value);
      else
        leftOut.push_back(key);
    }
  }
  ok = ZArchiveCodec::SavePythonObject(file, stored, &leftOut) && ok;
  if (ok)
    ok = file.Close();
  else
    file.Abandon();
  for (const ZPythonObject& key : leftOut)
    PrintLine("Preferences: the setting with the key " + KeyText(key) + " cannot be stored and was left out");
  return ok;
}

bool ZPref::SavePyObject(ZChunkFile& file, const ZPythonObject& value) { return ZArchiveCodec::SavePythonObject(file, value); }

bool ZPref::LoadPyObject(ZChunkFile& file, ZPythonObject& value) { return ZArchiveCodec::LoadPythonObject(file, value); }

bool ZPref::InitDefaults() {
  if (!Loaded_b) {
    // Every preference is a default. A file that was read whole and does not
    // parse is kept beside its name (replacing an older one kept so), so that the
    // defaults written at the end do not take the only copy of what it held.
    std::string path;
    if (FileBad_b && GetFileName(path)) {
      const std::string real = WhResolvePath(path);
      if (std::rename(real.c_str(), (real + ".bad").c_str()) != 0) {
        FileKept_b = true; // then it stays where it is, and nothing is written over it
        PrintLine("Preferences: " + WhPathFileName(real) + " does not load and could not be kept as " + WhPathFileName(real) + ".bad");
      } else {
        PrintLine("Preferences: " + WhPathFileName(real) + " does not load; it is kept as " + WhPathFileName(real) + ".bad");
      }
      FileBad_b = false;
    }
    ZPythonObject prefs;
    prefs.NewDict();
    LoadDefaults(prefs, KeyNames);
    Prefs = prefs;
    Loaded_b = true;
  }
  ZPythonObject defaults;
  defaults.NewDict();
  LoadDefaults(defaults, KeyNames);
  Defaults = defaults;
  const bool listed = std::any_of(KeyNames.begin(), KeyNames.end(),
                                  [](const char* name) { return std::strcmp(name, LockedKeysName) == 0; });
  if (!listed) KeyNames.push_back(LockedKeysName);
  ZPythonObject locked;
  locked.NewDict();
  LoadDefaults(locked, KeyNames);
  DefaultsLocked = locked;
  BuildKeyMaps();
  return true;
}

bool ZPref::LoadDefaults(const ZPythonObject& dict, const std::vector<const char*>& names) {
  ZPythonObject module;
  module.ImportModule("cfg_default");
  for (const char* name : names) {
    const ZPythonObject value = module.GetObject() != nullptr ? module.GetAttr(name) : ZPythonObject::PyNone;
    dict.SetDictItem(ZPythonObject(name), CopyValue(value));
  }
  return true;
}

void ZPref::BuildKeyMap(const ZPythonObject& defaultsMap, const ZPythonObject& userMap, const ZPythonObject& spells,
                        std::vector<int>& defaults, std::vector<int>& user) {
  const ZPythonObject actions = defaultsMap.GetDictKeys();
  const int n = actions.ListSize();
  for (int i = 0; i < n; ++i) {
    const ZPythonObject action = actions.GetListItem(i);
    const ZPythonObject entry = defaultsMap.GetDictItem(action);
    if (entry.GetType() != ZPythonObject::TypeList) continue;
    const int d = entry.GetListItem(0).AsInt();
    const int k = userMap.GetDictItem(action).GetListItem(0).AsInt();
    defaults.push_back(d);
    user.push_back(k);
    // A battle action's key takes precedence over a spell hot key on the same key,
    // an action without a key (0) included.
    if (spells.GetObject() == nullptr) continue;
    const ZPythonObject spellNames = spells.GetDictKeys();
    const int m = spellNames.ListSize();
    for (int s = 0; s < m; ++s) {
      const ZPythonObject spell = spellNames.GetListItem(s);
      if (!spells.GetDictItem(spell).Equals(k)) continue;
      spells.DelDictItem(spell);
      break;
    }
  }
}

ZPref::KeyMaps ZPref::ReadKeyMaps(const ZPythonObject& defaultsLocked, const ZPythonObject& prefs) {
  KeyMaps maps;
  BuildKeyMap(defaultsLocked.GetDictItem("ocam"), prefs.GetDictItem("ocam"), ZPythonObject(), maps.OverlandDefaults,
              maps.OverlandUser);
  BuildKeyMap(defaultsLocked.GetDictItem("bcam"), prefs.GetDictItem("bcam"), prefs.GetDictItem("SpellsHK"), maps.BattleDefaults,
              maps.BattleUser);
  return maps;
}

void ZPref::Install(const ZPythonObject& prefs, KeyMaps& maps) {
  // The dict replaced is let go only once everything is in place: its release
  // may run a script that imports preferences again.
  ZPythonObject previous = Prefs;
  Prefs = prefs;
  OverlandDefaultKeys.swap(maps.OverlandDefaults);
  OverlandUserKeys.swap(maps.OverlandUser);
  BattleDefaultKeys.swap(maps.BattleDefaults);
  BattleUserKeys.swap(maps.BattleUser);
}

bool ZPref::BuildKeyMaps() {
  // Reading the dicts runs script code (a key's __eq__ or __hash__, a collection),
  // which may import other preferences meanwhile: the maps are read aside from
  // the dicts as they were, and go in together with those preferences, once.
  const ZPythonObject prefs = Prefs;
  KeyMaps maps = ReadKeyMaps(ZPythonObject(DefaultsLocked), prefs);
  Install(prefs, maps);
  return true;
}

bool ZPref::CurrentSceneName(ZString& name) {
  name = "";
  return SceneSource() && SceneSource()(name);
}

ZString ZPref::CurrentConsoleName() {
  const ZMessageDispatcher* dispatcher = ZMessageDispatcher::GetScriptDispatcher();
  return dispatcher != nullptr ? dispatcher->GetConsoleName(-1, nullptr) : ZString();
}

int ZPref::CurrentConsoleIndex() {
  const ZMessageDispatcher* dispatcher = ZMessageDispatcher::GetScriptDispatcher();
  return dispatcher != nullptr ? dispatcher->GetCurrentConsoleIndex() : -1;
}

bool ZPref::TranslateMapped(int key, int* rawKey, const std::vector<int>& defaults, const std::vector<int>& user,
                            bool battle, int& result) const {
  // The two vectors are filled together and go in together, so they are of one
  // length; a position is still read from the other only within it.
  const int i = FindKey(user, key);
  if (i >= 0 && static_cast<size_t>(i) < defaults.size()) {
    const int d = defaults[static_cast<size_t>(i)];
    result = IsKeyLocked(d) ? 0 : d;
    return true;
  }
  // In a battle every other key is also reported as typed (spell hot keys), whatever
  // the keyboard lock: the lock holds back only the key reported as an action.
  if (battle && rawKey != nullptr) *rawKey = key;
  const int j = FindKey(defaults, key);
  if (j >= 0 && static_cast<size_t>(j) < user.size() && user[static_cast<size_t>(j)] != defaults[static_cast<size_t>(j)]) {
    // The player moved that action to another key: no binding to report.
    result = 0;
    return true;
  }
  return false;
}

int ZPref::TranslateKey(int key, int* rawKey) {
  if (rawKey != nullptr) *rawKey = 0;
  if (!Mode_b) return key;
  ZString sceneName;
  if (!CurrentSceneName(sceneName)) return IsKeyLocked(key) ? 0 : key;
  if (CurrentConsoleName().empty() && !sceneName.empty()) {
    int result = 0;
    const bool overland = sceneName == OverlandSceneName;
    const bool mapped = overland ? TranslateMapped(key, rawKey, OverlandDefaultKeys, OverlandUserKeys, false, result)
                                 : TranslateMapped(key, rawKey, BattleDefaultKeys, BattleUserKeys, true, result);
    if (mapped) return result;
  }
  return IsKeyLocked(key) ? 0 : key;
}

bool ZPref::IsKeyLocked(int key) const {
  if (!Locked_b || CurrentConsoleIndex() != LockConsole) return false;
  if (AllowedKeys.IsNone()) return true;
  const int n = AllowedKeys.ListSize();
  for (int i = 0; i < n; ++i)
    if (AllowedKeys.GetListItem(i).GetListItem(1).AsInt() == key) return false;
  return true;
}

bool ZPref::IsKeyValid(const ZPythonObject& keyMaps, int key, const ZPythonObject& modeAction) {
  if (keyMaps.GetType() != ZPythonObject::TypeDict || modeAction.ListSize() < 2) return false;
  const ZPythonObject mode = modeAction.GetListItem(0);
  const ZPythonObject action = modeAction.GetListItem(1);
  const ZPythonObject lockedKeys = DefaultsLocked.GetDictItem(LockedKeysName);
  if (mode.Equals("ocam") && ListHolds(lockedKeys.GetDictItem(OverlandSceneName), key)) return false;
  if (mode.Equals("bcam") && ListHolds(lockedKeys.GetDictItem("battle"), key)) return false;
  const ZPythonObject map = keyMaps.GetDictItem(mode);
  if (map.GetType() != ZPythonObject::TypeDict) return false;
  const ZPythonObject names = map.GetDictKeys();
  const int n = names.ListSize();
  for (int i = 0; i < n; ++i) {
    const ZPythonObject name = names.GetListItem(i);
    const ZPythonObject entry = map.GetDictItem(name);
    if (entry.GetType() != ZPythonObject::TypeList) continue;
    if (SameName(name, action))
      entry.SetListItem(0, key);
    else if (entry.GetListItem(0).Equals(key))
      entry.SetListItem(0, 0); // the key is taken from every other action
  }
  return true;
}

void ZPref::LockKeyboard(bool on, const ZPythonObject& allowed) {
  LockConsole = CurrentConsoleIndex();
  Locked_b = on;
  AllowedKeys = on ? allowed : ZPythonObject::PyNone;
}

int ZPref::FindKey(const std::vector<int>& keys, int key) {
  const auto it = std::find(keys.begin(), keys.end(), key);
  return it == keys.end() ? -1 : static_cast<int>(it - keys.begin());
}

bool ZPref::SetMode(bool mode) {
  const bool previous = Mode_b;
  Mode_b = mode;
  return previous;
}

void ZPref::ImportPrefs(const ZPythonObject& dict) {
  const ZPythonObject prefs = dict; // held: the caller's holder may go meanwhile
  KeyMaps maps = ReadKeyMaps(ZPythonObject(DefaultsLocked), prefs);
  Install(prefs, maps);
}
