// Preferences, key bindings, keyboard locks and the PPref script type, through the
// real embedded interpreter with a cfg_default module written by the test.
#include "core/ZArchiveCodec.h"
#include "core/ZAssert.h"
#include "core/ZChunkFile.h"
#include "core/ZMessageDispatcher.h"
#include "core/ZPref.h"
#include "core/ZPrefProxy.h"
#include "core/ZPyBinding.h"
#include "core/ZPyPref.h"
#include "core/ZPythonInterpreter.h"
#include "platform/WhInput.h"

#include "tests/core/ZScriptTestHost.h"
#include "tests/fixtures/WhFileSizeLimit.h"
#include "tests/fixtures/WhTempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <memory>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using ZScriptTest::Eval;
using ZScriptTest::RunScript;

// "gamemodule" gets PPref_CreateNew when the host builds it.
const bool g_Registered = (ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_PPref, &ZPyPref::RegisterModule), true);

constexpr int KeyW = 'W'; // default "forward" key in both maps
constexpr int KeyS = 'S';
constexpr int KeyH = 'H';
constexpr int KeyZ = 'Z'; // bound to nothing

const char* const CfgDefaultText =
    "R_SHADOWS = 1\n"
    "R_FASTSHADOWS = 0\n"
    "GORE_BLOOD_AND_VIOLENCE = 1\n"
    "DOODAD_EYECANDY = 1\n"
    "R_RESOLUTION = [1024, 768]\n"
    "R_BITPERPIXEL = 32\n"
    "R_VOLUME = 0.75\n"
    "R_MOUSE_SENS = 0.5\n"
    "R_KEYBOARD_SENS = 0.5\n"
    "R_MUSIC = 1\n"
    "R_HIDE_MINIMAP = 0\n"
    "R_ALL_UNITS = 0\n"
    "R_ADV_SELECTION = 1\n"
    "R_SHOW_TUTOR_CONFIRM = 1\n"
    "SpellsHK = {'fireball': 49, 'heal': 50, 'shield': 51, 'unset': 0}\n"
    "ocam = {'forward': [87, 'Move forward'], 'back': [83, 'Move back'], 'title': 'Overland keys'}\n"
    "bcam = {'forward': [87, 'Move forward'], 'stop': [72, 'Stop'], 'pause': [80, 'Pause'], 'spare': [0, 'Spare']}\n"
    "lockedkeys = {'overland': [27, 112], 'battle': [27, 113]}\n";

class PrefTest : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string folder = User.Path() + "/";
    ZPythonInterpreter::SetUserFolderSource([folder](std::string& out) {
      out = folder;
      return true;
    });
    ZPref::SetUserNameSource([this] { return UserName; });
    ZPref::SetSceneNameSource([this](ZString& name) {
      if (!Scene) return false;
      name = Scene->c_str();
      return true;
    });
    ZPrefProxy::SetPrefSource([this] { return Pref.get(); });
    InstallCfgDefault(CfgDefaultText);
  }

  void TearDown() override {
    // A bound script object is unbound first, so its proxy goes with the test.
    RunScript("if globals().get('p') is not None: p.DeleteInnerData()\n"
              "p = None\n");
    Pref.reset();
    ZPrefProxy::SetPrefSource(nullptr);
    ZPref::SetSceneNameSource(nullptr);
    ZPref::SetUserNameSource(nullptr);
    // No user folder from here on, so nothing stray lands in the real one.
    ZPythonInterpreter::SetUserFolderSource([](std::string&) { return false; });
    ZMessageDispatcher& d = ZScriptTest::Dispatcher();
    d.SetConsole(0);
    while (d.GetConsoleCount() > 1) d.RemoveConsole(d.GetConsoleCount() - 1);
  }

  // Writes cfg_default.py into the scripts folder (empty text: no module at all).
  static void InstallCfgDefault(const std::string& text) {
    const std::string path = ZScriptTest::DataFolder() + "/data/scripts/cfg_default.py";
    fs::remove(path);
    if (!text.empty()) {
      FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    RunScript("import sys, importlib\n"
              "sys.dont_write_bytecode = True\n"
              "sys.modules.pop('cfg_default', None)\n"
              "importlib.invalidate_caches()\n");
  }

  std::string PrefPath() const { return User.File("wh." + ZPref::SafeFileNamePart(UserName)); }

  // A ZPref as the main window makes it, with the defaults applied as after InitGame.
  ZPref& MakePref(bool initDefaults = true) {
    Pref = std::make_unique<ZPref>();
    if (initDefaults) {
      EXPECT_TRUE(Pref->InitDefaults());
    }
    return *Pref;
  }

  // The script object "p" in __main__, bound to the test's preferences.
  void MakeScriptPref() {
    RunScript("import gamemodule\n"
              "p = gamemodule.PPref_CreateNew()\n");
    ASSERT_TRUE(Eval("p.CreateInnerData()").Equals(1));
  }

  // The player moves "forward" to the Up arrow in both maps, through the key-binding
  // calls the scripts use.
  void RebindForwardToUp() {
    RunScript("prefs = p.ExportPref()\n");
    ASSERT_TRUE(Eval("p.IsKeyValid(prefs, 38, ['ocam', 'forward'])").Equals(1));
    ASSERT_TRUE(Eval("p.IsKeyValid(prefs, 38, ['bcam', 'forward'])").Equals(1));
    ASSERT_TRUE(Eval("p.ImportPref(prefs)").Equals(1));
  }

  int NewConsole(const char* name) {
    ZMessageDispatcher& d = ZScriptTest::Dispatcher();
    const int index = d.NewConsole();
    d.SetConsoleName(index, name);
    return index;
  }

  static void WriteFile(const std::string& path, std::uint32_t w1, std::uint32_t w2, const char* valueExpression) {
    ZChunkFile f;
    ASSERT_TRUE(f.Open(path.c_str(), ZChunkFile_Write, false));
    f.WriteInt(static_cast<std::int32_t>(w1));
    f.WriteInt(static_cast<std::int32_t>(w2));
    if (valueExpression) {
      ASSERT_TRUE(ZArchiveCodec::SavePythonObject(f, Eval(valueExpression)));
    }
    ASSERT_TRUE(f.Close());
  }

  WhTempFolder User;
  std::string UserName = "tester";
  std::optional<std::string> Scene;
  std::unique_ptr<ZPref> Pref;
};

// ---- key translation ----

struct KeyCase {
  const char* Scene;   // null: no current scene
  const char* Console; // null: console 0 (unnamed)
  bool Mode;
  int Key;
  int Reported;
  int Typed;
};

TEST_F(PrefTest, TranslateKeyFollowsTheMapOfTheSceneAndConsole) {
  MakePref();
  MakeScriptPref();
  RebindForwardToUp();
  const KeyCase cases[] = {
      // Overland: the player's key reports the default, the moved default nothing, others themselves.
      {"overland", nullptr, true, VK_UP, KeyW, 0},
      {"overland", nullptr, true, KeyW, 0, 0},
      {"overland", nullptr, true, KeyZ, KeyZ, 0},
      {"overland", nullptr, true, KeyS, KeyS, 0},
      // A battle: the same bindings, and every key that is no binding is also typed.
      {"map01", nullptr, true, VK_UP, KeyW, 0},
      {"map01", nullptr, true, KeyW, 0, KeyW},
      {"map01", nullptr, true, KeyZ, KeyZ, KeyZ},
      {"map01", nullptr, true, KeyH, KeyH, 0},
      // No scene, an unnamed scene, a named console or mode 0: keys pass as themselves.
      {nullptr, nullptr, true, VK_UP, VK_UP, 0},
      {"", nullptr, true, VK_UP, VK_UP, 0},
      {"overland", "menu", true, VK_UP, VK_UP, 0},
      {"map01", "menu", true, KeyW, KeyW, 0},
      {"map01", nullptr, false, VK_UP, VK_UP, 0},
      {"map01", nullptr, false, KeyW, KeyW, 0},
  };
  ZMessageDispatcher& d = ZScriptTest::Dispatcher();
  const int menu = NewConsole("menu");
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.Scene ? c.Scene : "(no scene)") << " console " << (c.Console ? c.Console : "0")
                                    << " mode " << c.Mode << " key " << c.Key);
    Scene = c.Scene ? std::optional<std::string>(c.Scene) : std::nullopt;
    d.SetConsole(c.Console ? menu : 0);
    Pref->SetMode(c.Mode);
    int typed = -1;
    EXPECT_EQ(Pref->TranslateKey(c.Key, &typed), c.Reported);
    EXPECT_EQ(typed, c.Typed);
    EXPECT_EQ(Pref->TranslateKey(c.Key, nullptr), c.Reported);
  }
  EXPECT_FALSE(ZScriptTest::ErrorPending());
}

TEST_F(PrefTest, KeyMapsTakeOnlyListEntriesInTheirDictOrder) {
  ZPref& pref = MakePref();
  EXPECT_EQ(pref.GetOverlandDefaultKeys(), (std::vector<int>{KeyW, KeyS}));
  EXPECT_EQ(pref.GetOverlandUserKeys(), (std::vector<int>{KeyW, KeyS}));
  EXPECT_EQ(pref.GetBattleDefaultKeys(), (std::vector<int>{KeyW, KeyH, 'P', 0}));
  // A player's dict missing an action gives a key that matches nothing.
  RunScript("import cfg_default\n");
  ZPythonObject prefs = pref.GetPrefs();
  ZPythonObject ocam = prefs.GetDictItem("ocam");
  ocam.DelDictItem(ZPythonObject("back"));
  pref.ImportPrefs(prefs);
  EXPECT_EQ(pref.GetOverlandUserKeys(), (std::vector<int>{KeyW, ZPref::NoKey}));
  Scene = "overland";
  EXPECT_EQ(pref.TranslateKey(KeyS, nullptr), 0); // its default key was moved away (to nothing)
}

TEST_F(PrefTest, KeysPassAsThemselvesBeforeTheDefaultsAndWithoutCfgDefault) {
  ZPref& pref = MakePref(false);
  Scene = "map01";
  int typed = 0;
  EXPECT_EQ(pref.TranslateKey(KeyW, &typed), KeyW);
  EXPECT_EQ(typed, KeyW);

  InstallCfgDefault("");
  EXPECT_TRUE(pref.InitDefaults());
  EXPECT_TRUE(pref.GetPrefs().GetDictItem("ocam").IsNone());
  EXPECT_TRUE(pref.GetOverlandDefaultKeys().empty());
  EXPECT_TRUE(pref.GetBattleUserKeys().empty());
  Scene = "overland";
  EXPECT_EQ(pref.TranslateKey(VK_UP, &typed), VK_UP);
  EXPECT_FALSE(ZScriptTest::ErrorPending());
}

// ---- keyboard locks ----

struct LockCase {
  int Console;   // the console current when the key comes
  const char* Scene;
  int Key;
  int Reported;
  int Typed;
};

TEST_F(PrefTest, KeyboardLockHoldsKeysBackOnlyInItsConsole) {
  MakePref();
  MakeScriptPref();
  RebindForwardToUp();
  ZMessageDispatcher& d = ZScriptTest::Dispatcher();
  NewConsole("");
  const int locked = NewConsole("");
  ASSERT_EQ(locked, 2);
  d.SetConsole(locked);
  ASSERT_TRUE(Eval("p.LockKBRD(1, [[0, 27]])").Equals(1));
  EXPECT_TRUE(Pref->IsLocked());
  EXPECT_EQ(Pref->GetLockConsole(), 2);

  const LockCase whileLocked[] = {
      {2, "map01", VK_ESCAPE, VK_ESCAPE, VK_ESCAPE},
      {2, "map01", KeyZ, 0, KeyZ},  // held back as an action, still typed (spell hot keys)
      {2, "map01", KeyW, 0, KeyW},  // a default moved away: typed whatever the lock
      {2, "map01", VK_UP, 0, 0},    // reports the default W, which is not allowed
      {2, "overland", KeyZ, 0, 0},  // the overland map types nothing
      {2, nullptr, KeyZ, 0, 0},
      {0, "map01", KeyZ, KeyZ, KeyZ}, // other consoles are not locked
      {0, "overland", VK_UP, KeyW, 0},
      {1, "map01", KeyZ, KeyZ, KeyZ},
  };
  for (const LockCase& c : whileLocked) {
    SCOPED_TRACE(testing::Message() << "console " << c.Console << " key " << c.Key);
    d.SetConsole(c.Console);
    Scene = c.Scene ? std::optional<std::string>(c.Scene) : std::nullopt;
    int typed = -1;
    EXPECT_EQ(Pref->TranslateKey(c.Key, &typed), c.Reported);
    EXPECT_EQ(typed, c.Typed);
  }

  // The allowed list holds keys as reported, so a rebound key gets through by its default.
  d.SetConsole(locked);
  ASSERT_TRUE(Eval("p.LockKBRD(1, [[0, 87], [0, 27.0]])").Equals(1));
  Scene = "overland";
  EXPECT_EQ(Pref->TranslateKey(VK_UP, nullptr), KeyW);
  EXPECT_EQ(Pref->TranslateKey(VK_ESCAPE, nullptr), VK_ESCAPE);
  EXPECT_EQ(Pref->TranslateKey(KeyZ, nullptr), 0);

  // None allows nothing; unlocking takes any second argument.
  ASSERT_TRUE(Eval("p.LockKBRD(1, None)").Equals(1));
  EXPECT_EQ(Pref->TranslateKey(VK_ESCAPE, nullptr), 0);
  ASSERT_TRUE(Eval("p.LockKBRD(0, 'anything')").Equals(1));
  EXPECT_FALSE(Pref->IsLocked());
  EXPECT_EQ(Pref->TranslateKey(KeyZ, nullptr), KeyZ);
  EXPECT_EQ(Pref->TranslateKey(VK_UP, nullptr), KeyW);
}

// ---- binding keys ----

TEST_F(PrefTest, IsKeyValidRefusesLockedKeysAndMovesFreeOnes) {
  MakePref();
  MakeScriptPref();
  RunScript("km = p.ExportPref()\n"
            "before = repr(km)\n");
  // Locked keys of the mode are refused and nothing changes.
  EXPECT_TRUE(Eval("p.IsKeyValid(km, 27, ['bcam', 'stop'])").Equals(0));
  EXPECT_TRUE(Eval("p.IsKeyValid(km, 113, ['bcam', 'stop'])").Equals(0));
  EXPECT_TRUE(Eval("p.IsKeyValid(km, 112, ['ocam', 'back'])").Equals(0));
  EXPECT_TRUE(Eval("repr(km) == before").Equals(1));
  // A key locked only in the other mode is free here.
  EXPECT_TRUE(Eval("p.IsKeyValid(km, 112, ['bcam', 'stop'])").Equals(1));
  EXPECT_TRUE(Eval("km['bcam']['stop'] == [112, 'Stop']").Equals(1));
  // A key taken from every other action of the mode only.
  EXPECT_TRUE(Eval("p.IsKeyValid(km, 80, ['bcam', 'forward'])").Equals(1));
  EXPECT_TRUE(Eval("km['bcam']['forward'][0] == 80 and km['bcam']['pause'][0] == 0").Equals(1));
  EXPECT_TRUE(Eval("km['ocam']['forward'][0] == 87 and km['ocam']['title'] == 'Overland keys'").Equals(1));
  // The live dict changed; the key maps follow at ImportPref.
  Scene = "map01";
  EXPECT_EQ(Pref->TranslateKey('P', nullptr), 'P');
  ASSERT_TRUE(Eval("p.ImportPref(km)").Equals(1));
  EXPECT_EQ(Pref->TranslateKey('P', nullptr), KeyW);
  EXPECT_EQ(Pref->TranslateKey(KeyW, nullptr), 0);
}

TEST_F(PrefTest, RebindingLeavesTheDefaultsAlone) {
  MakePref();
  MakeScriptPref();
  RebindForwardToUp();
  EXPECT_TRUE(Eval("p.RestoreDefPref()['ocam']['forward'][0] == 87").Equals(1));
  EXPECT_TRUE(Eval("__import__('cfg_default').bcam['forward'][0] == 87").Equals(1));
  EXPECT_TRUE(Eval("'lockedkeys' not in p.RestoreDefPref()").Equals(1));
  EXPECT_TRUE(Eval("'lockedkeys' not in p.ExportPref() and len(p.ExportPref()) == 17").Equals(1));
  EXPECT_EQ(Pref->GetOverlandDefaultKeys()[0], KeyW);
  EXPECT_EQ(Pref->GetOverlandUserKeys()[0], VK_UP);
  // Going back to the defaults makes the defaults dict itself the preferences.
  ASSERT_TRUE(Eval("p.ImportPref(p.RestoreDefPref())").Equals(1));
  EXPECT_TRUE(Eval("p.ExportPref() is p.RestoreDefPref()").Equals(1));
  Scene = "overland";
  EXPECT_EQ(Pref->TranslateKey(KeyW, nullptr), KeyW);
  EXPECT_EQ(Pref->TranslateKey(VK_UP, nullptr), VK_UP);
}

TEST_F(PrefTest, BattleBindingOnASpellKeyDropsThatHotKey) {
  MakePref();
  MakeScriptPref();
  RunScript("km = p.ExportPref()\n");
  ASSERT_TRUE(Eval("p.IsKeyValid(km, 50, ['bcam', 'stop'])").Equals(1));
  ASSERT_TRUE(Eval("p.ImportPref(km)").Equals(1));
  // The unbound action (key 0) takes the hot key on 0 as well; the defaults keep theirs.
  EXPECT_TRUE(Eval("sorted(p.ExportPref()['SpellsHK']) == ['fireball', 'shield']").Equals(1));
  EXPECT_TRUE(Eval("'heal' in p.RestoreDefPref()['SpellsHK']").Equals(1));
  // An overland binding never touches the hot keys.
  ASSERT_TRUE(Eval("p.IsKeyValid(km, 49, ['ocam', 'back'])").Equals(1));
  ASSERT_TRUE(Eval("p.ImportPref(km)").Equals(1));
  EXPECT_TRUE(Eval("'fireball' in p.ExportPref()['SpellsHK']").Equals(1));
}

// A key of the player's dict whose __eq__ imports other preferences while the
// key maps are read: the import that ends last puts in its preferences with the
// key maps read from them, both maps of a mode of one length.
TEST_F(PrefTest, ImportPrefReenteredFromAKeyLeavesWholeKeyMaps) {
  MakePref();
  MakeScriptPref();
  Scene = "overland";
  RunScript("import copy\n"
            "inner = copy.deepcopy(p.ExportPref())\n"
            "inner['ocam']['back'][0] = 70\n"
            "class Action(str):\n"
            "    fired = False\n"
            "    __hash__ = str.__hash__\n"
            "    def __eq__(self, other):\n"
            "        if not Action.fired:\n"
            "            Action.fired = True\n"
            "            assert p.ImportPref(inner) == 1\n"
            "        return str.__eq__(self, other)\n"
            "outer = copy.deepcopy(p.ExportPref())\n"
            "del outer['ocam']['back']\n"
            "outer['ocam'][Action('back')] = [81, 'Move back']\n" // the last list entry of the defaults' map
            "assert p.ImportPref(outer) == 1 and Action.fired\n");
  EXPECT_EQ(Pref->GetOverlandUserKeys(), (std::vector<int>{KeyW, 'Q'}));
  EXPECT_EQ(Pref->GetOverlandDefaultKeys(), (std::vector<int>{KeyW, KeyS}));
  EXPECT_EQ(Pref->GetBattleUserKeys().size(), Pref->GetBattleDefaultKeys().size());
  EXPECT_TRUE(Eval("p.ExportPref() is outer").Equals(1));
  EXPECT_EQ(Pref->TranslateKey('Q', nullptr), KeyS); // the key just bound
  EXPECT_EQ(Pref->TranslateKey('F', nullptr), 'F');  // the nested import's binding is gone with it
  EXPECT_EQ(Pref->TranslateKey(KeyS, nullptr), 0);
}

// ---- the preferences file ----

TEST_F(PrefTest, PreferencesRoundTripThroughTheFile) {
  {
    ZPref& pref = MakePref();
    EXPECT_FALSE(fs::exists(PrefPath()));
    MakeScriptPref();
    RebindForwardToUp();
    RunScript("prefs = p.ExportPref()\n"
              "prefs['R_VOLUME'] = 0.25\n"
              "prefs['R_RESOLUTION'] = [800, [600, 'x\\xe9'], None]\n"
              "prefs['SpellsHK']['new'] = -7\n");
    EXPECT_TRUE(pref.Save());
    RunScript("saved = repr(p.ExportPref())\n"
              "p = None\n");
  }
  const std::string bytes = WhTempFolder::Read(PrefPath());
  ASSERT_GE(bytes.size(), 16u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x05\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(static_cast<unsigned char>(bytes[8]), ZArchiveCodec::ChunkDict);
  EXPECT_FALSE(fs::exists(PrefPath() + ".tmp"));

  Pref = std::make_unique<ZPref>();
  EXPECT_TRUE(Pref->IsLoaded());
  EXPECT_TRUE(Pref->InitDefaults());
  EXPECT_TRUE(fs::exists(PrefPath()));
  MakeScriptPref();
  EXPECT_TRUE(Eval("repr(p.ExportPref()) == saved").Equals(1));
  Scene = "overland";
  EXPECT_EQ(Pref->TranslateKey(VK_UP, nullptr), KeyW);
}

// A file read whole that holds no preferences is kept beside its name as
// "<name>.bad" before the defaults are written over its name.
TEST_F(PrefTest, FileThatDoesNotParseIsKeptAsBadBeforeTheDefaultsAreWritten) {
  struct BadFile {
    const char* What;
    std::uint32_t Word1, Word2;
    const char* Value; // null: header only
    size_t Cut;        // bytes cut off the end
  };
  const BadFile cases[] = {
      {"header (5, 1)", 5, 1, "{'R_VOLUME': 0.5}", 0},
      {"header (1, 0)", 1, 0, "{'R_VOLUME': 0.5}", 0},
      {"no value", 5, 0, nullptr, 0},
      {"not a dict", 5, 0, "42", 0},
      {"truncated value", 5, 0, "{'R_VOLUME': 0.5, 'ocam': [1, 2, 3]}", 5},
      {"shorter than its header", 5, 0, nullptr, 5},
  };
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFile(PrefPath(), c.Word1, c.Word2, c.Value);
    if (c.Cut > 0) {
      const std::string whole = WhTempFolder::Read(PrefPath());
      User.Write(fs::path(PrefPath()).filename().string(), whole.substr(0, whole.size() - c.Cut));
    }
    const std::string bad = WhTempFolder::Read(PrefPath());
    ZPref& pref = MakePref(false);
    EXPECT_FALSE(pref.IsLoaded());
    EXPECT_TRUE(pref.IsFileBad());
    EXPECT_FALSE(pref.IsFileKept());
    EXPECT_TRUE(fs::exists(PrefPath()));
    EXPECT_TRUE(pref.InitDefaults());
    EXPECT_FALSE(fs::exists(PrefPath()));
    EXPECT_EQ(WhTempFolder::Read(PrefPath() + ".bad"), bad);
    EXPECT_TRUE(pref.IsLoaded());
    EXPECT_DOUBLE_EQ(pref.GetPrefs().GetDictItem("R_VOLUME").AsFloat(), 0.75);
    Pref.reset(); // writes the defaults back
    EXPECT_TRUE(fs::exists(PrefPath()));
    EXPECT_EQ(WhTempFolder::Read(PrefPath() + ".bad"), bad);
  }
  // The packed chunk form is not a preferences file either.
  User.Write(fs::path(PrefPath()).filename().string(), std::string("WHPACKER\x10\0\0\0\x10\0\0\0", 16));
  EXPECT_FALSE(MakePref(false).IsLoaded());
  EXPECT_TRUE(Pref->IsFileBad());
}

// A file that cannot be read now (too many open files, past the cap, a pipe or a
// folder at its name) may hold every setting: it is kept as it is, the game runs
// on the defaults, and nothing is written over it, at the end or before.
TEST_F(PrefTest, FileThatCannotBeReadNowIsKeptAndNotOverwritten) {
  struct Case {
    const char* What;
    std::function<void(const std::string&)> Make;
    bool FewFiles; // opened in a child process that has no descriptor left
  };
  // The first bytes of a file (one past the cap is not read whole).
  const auto Head = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(64, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
  };
  const Case cases[] = {
      {"too many open files", [&](const std::string&) { WriteFile(PrefPath(), 5, 0, "{'R_VOLUME': 0.5}"); }, true},
      {"past the cap", [&](const std::string& p) {
         WriteFile(p, 5, 0, "{'R_VOLUME': 0.5}");
         fs::resize_file(p, ZPref::MaxFileBytes + 1); // sparse: nothing is stored
       }, false},
      {"a pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }, false},
      {"a folder", [](const std::string& p) { fs::create_directory(p); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all(PrefPath());
    c.Make(PrefPath());
    const auto status = fs::symlink_status(PrefPath());
    const bool regular = fs::is_regular_file(status);
    const std::string before = regular ? Head(PrefPath()) : "";
    const auto size = regular ? fs::file_size(PrefPath()) : 0;
    if (c.FewFiles) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        const int probe = ::open("/dev/null", O_RDONLY);
        const rlimit none{static_cast<rlim_t>(probe), static_cast<rlim_t>(probe)};
        ::close(probe);
        ::setrlimit(RLIMIT_NOFILE, &none);
        auto pref = std::make_unique<ZPref>();
        const bool kept = !pref->IsLoaded() && pref->IsFileKept() && !pref->IsFileBad();
        pref->InitDefaults();
        const bool saved = pref->Save();
        pref.reset();
        ::_exit(kept && !saved ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    } else {
      ZPref& pref = MakePref(false);
      EXPECT_FALSE(pref.IsLoaded());
      EXPECT_TRUE(pref.IsFileKept());
      EXPECT_FALSE(pref.IsFileBad());
      EXPECT_TRUE(pref.InitDefaults());
      EXPECT_DOUBLE_EQ(pref.GetPrefs().GetDictItem("R_VOLUME").AsFloat(), 0.75);
      Pref.reset(); // the end of the game writes nothing
    }
    EXPECT_EQ(fs::symlink_status(PrefPath()).type(), status.type());
    if (regular) {
      EXPECT_EQ(fs::file_size(PrefPath()), size);
      EXPECT_EQ(Head(PrefPath()), before);
    }
    EXPECT_FALSE(fs::exists(PrefPath() + ".bad"));
  }
  fs::remove_all(PrefPath());
}

// A setting whose key cannot be stored (a tuple, a key beyond the code page) costs
// only that setting: the next start has every other preference, the file is kept.
TEST_F(PrefTest, KeyThatCannotBeStoredCostsOnlyItsSetting) {
  std::vector<std::string> lines;
  ZPref::SetConsoleLineSink([&lines](const ZString& line) {
    lines.push_back(line.c_str());
    return true;
  });
  MakePref();
  MakeScriptPref();
  RebindForwardToUp();
  RunScript("d = p.ExportPref()\n"
            "d['R_VOLUME'] = -1234\n"
            "d[(1, 2)] = 'x'\n"
            "d['ocam'][('menu',)] = [9, 'odd']\n"
            "d['\\u20ac'] = 1\n"
            "d[16777216.0] = 'a'\n"
            "d[16777217.0] = 'b'\n" // 32 bits hold it as the key before it
            "p.ImportPref(d)\n");
  ASSERT_TRUE(Pref->Save()); // the game's halt
  EXPECT_EQ(lines.size(), 4u);
  for (const std::string& line : lines) EXPECT_NE(line.find("was left out"), std::string::npos) << line;
  EXPECT_NE(lines[0].find("(1, 2)"), std::string::npos) << lines[0];
  RunScript("p.DeleteInnerData()\n"
            "p = None\n");
  Pref.reset();

  lines.clear();
  ZPref& pref = MakePref(false); // the next start
  EXPECT_TRUE(pref.IsLoaded());
  EXPECT_TRUE(pref.InitDefaults());
  EXPECT_TRUE(fs::exists(PrefPath()));
  EXPECT_TRUE(lines.empty());
  MakeScriptPref();
  EXPECT_TRUE(Eval("p.ExportPref()['R_VOLUME'] == -1234 and len(p.ExportPref()) == 18").Equals(1));
  EXPECT_TRUE(Eval("p.ExportPref()[16777216.0] == 'a'").Equals(1));
  EXPECT_TRUE(Eval("sorted(p.ExportPref()['ocam']) == ['back', 'forward', 'title']").Equals(1));
  Scene = "overland";
  EXPECT_EQ(Pref->TranslateKey(VK_UP, nullptr), KeyW);
  ZPref::SetConsoleLineSink(nullptr);
}

// A setting whose value cannot be stored whole (a part of a kind the encoding
// does not hold, nesting past the encoder's depth) is left out, with the
// assertion and a line, and is not brought back cut; a value nested as deep as
// the encoder goes is kept whole.
TEST_F(PrefTest, SettingWhoseValueCannotBeStoredWholeIsLeftOut) {
  std::vector<std::string> lines;
  ZPref::SetConsoleLineSink([&lines](const ZString& line) {
    lines.push_back(line.c_str());
    return true;
  });
  MakePref();
  MakeScriptPref();
  const int asserts = ZAssertionCount();
  RunScript("def nest(n):\n"
            "  v = 'bottom'\n"
            "  for i in range(n):\n"
            "    v = [v]\n"
            "  return v\n"
            "d = p.ExportPref()\n"
            "d['R_VOLUME'] = -1234\n"
            "d['fits'] = nest(199)\n"
            "d['deep'] = nest(200)\n"
            "d['callable'] = [1, len]\n"
            "d['pair'] = (1, (2,))\n"
            "p.ImportPref(d)\n");
  ASSERT_TRUE(Pref->Save());
  EXPECT_GE(ZAssertionCount(), asserts + 1); // the callable's, as before
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("'deep'"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("'callable'"), std::string::npos) << lines[1];
  RunScript("p.DeleteInnerData()\n"
            "p = None\n");
  Pref.reset();

  ZPref& pref = MakePref(false); // the next start
  EXPECT_TRUE(pref.IsLoaded());
  MakeScriptPref();
  EXPECT_TRUE(Eval("p.ExportPref()['R_VOLUME'] == -1234 and p.ExportPref()['pair'] == [1, [2]]").Equals(1));
  EXPECT_TRUE(Eval("'deep' not in p.ExportPref() and 'callable' not in p.ExportPref()").Equals(1));
  EXPECT_TRUE(Eval("p.ExportPref()['fits'] == nest(199)").Equals(1));
  ZPref::SetConsoleLineSink(nullptr);
}

// A file written before such keys were left out holds them as lists: the reader
// drops those pairs only, with one line, and keeps the file.
TEST_F(PrefTest, StoredPairWhoseKeyIsNoKeyIsDroppedAlone) {
  {
    ZChunkFile f;
    ASSERT_TRUE(f.Open(PrefPath().c_str(), ZChunkFile_Write, false));
    f.WriteInt(5);
    f.WriteInt(0);
    f.BeginChunk(ZArchiveCodec::ChunkDict, 4);
    f.WriteInt(4);
    ASSERT_TRUE(f.EndChunk(ZArchiveCodec::ChunkDict));
    const char* const pairs[][2] = {
        {"'R_VOLUME'", "-1234"},
        {"[1, 2]", "'x'"},
        {"'ocam'", "{'forward': [38, 'Move forward'], 'back': [83, 'Move back']}"},
        {"{'k': 1}", "None"},
    };
    for (const auto& pair : pairs) {
      ASSERT_TRUE(ZArchiveCodec::SavePythonObject(f, Eval(pair[0])));
      ASSERT_TRUE(ZArchiveCodec::SavePythonObject(f, Eval(pair[1])));
    }
    ASSERT_TRUE(f.Close());
  }
  std::vector<std::string> lines;
  ZPref::SetConsoleLineSink([&lines](const ZString& line) {
    lines.push_back(line.c_str());
    return true;
  });
  ZPref& pref = MakePref(false);
  EXPECT_TRUE(pref.IsLoaded());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("2 setting(s)"), std::string::npos) << lines[0];
  EXPECT_TRUE(pref.InitDefaults());
  EXPECT_TRUE(fs::exists(PrefPath()));
  MakeScriptPref();
  EXPECT_TRUE(Eval("sorted(p.ExportPref()) == ['R_VOLUME', 'ocam'] and p.ExportPref()['R_VOLUME'] == -1234").Equals(1));
  Scene = "overland";
  EXPECT_EQ(Pref->TranslateKey(VK_UP, nullptr), KeyW);
  ZPref::SetConsoleLineSink(nullptr);
}

TEST_F(PrefTest, FailedSaveKeepsThePreviousFile) {
  WhTempFolder outside;
  ZPref& pref = MakePref();
  ASSERT_TRUE(pref.Save());
  const std::string before = WhTempFolder::Read(PrefPath());
  pref.GetPrefs().SetDictItem(ZPythonObject("R_VOLUME"), ZPythonObject(0.125));
  {
    // The disk fills up part way.
    WhFileSizeLimit full(16);
    EXPECT_FALSE(pref.Save());
  }
  EXPECT_EQ(WhTempFolder::Read(PrefPath()), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(User.Path()), fs::directory_iterator()), 1); // no new file left beside it
  // Something that is no file stands at the name.
  fs::remove(PrefPath());
  fs::create_directory(PrefPath());
  EXPECT_FALSE(pref.Save());
  EXPECT_TRUE(fs::is_directory(PrefPath()));
  fs::remove(PrefPath());
  EXPECT_TRUE(pref.Save());
  EXPECT_NE(WhTempFolder::Read(PrefPath()), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(User.Path()), fs::directory_iterator()), 1);
  // A link planted where a writer might put its new file is never written through.
  const std::string victim = outside.Write("victim.bin", "precious");
  fs::create_symlink(victim, PrefPath() + ".tmp");
  EXPECT_TRUE(pref.Save());
  EXPECT_EQ(WhTempFolder::Read(victim), "precious");
}

// Preferences that would be larger than their reader takes are not written:
// the file that is there stays, and reads back.
TEST_F(PrefTest, PreferencesPastTheirCapAreNotWritten) {
  ZPref& pref = MakePref();
  ASSERT_TRUE(pref.Save());
  const std::string before = WhTempFolder::Read(PrefPath());
  pref.GetPrefs().SetDictItem(ZPythonObject("R_NOTE"), Eval(("'x' * " + std::to_string(ZPref::MaxFileBytes)).c_str()));
  errno = 0;
  EXPECT_FALSE(pref.Save());
  EXPECT_EQ(errno, EFBIG);
  EXPECT_EQ(WhTempFolder::Read(PrefPath()), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(User.Path()), fs::directory_iterator()), 1);
}

TEST_F(PrefTest, FileIsWrittenOncePerRun) {
  // Saved by the shut-down: the destructor writes nothing more.
  MakePref();
  ASSERT_TRUE(Pref->Save());
  fs::remove(PrefPath());
  Pref.reset();
  EXPECT_FALSE(fs::exists(PrefPath()));
  // No shut-down ran: the destructor writes it.
  MakePref();
  Pref.reset();
  EXPECT_TRUE(fs::exists(PrefPath()));
  // Without a user folder nothing is read or written.
  ZPythonInterpreter::SetUserFolderSource([](std::string&) { return false; });
  std::string path;
  MakePref();
  EXPECT_FALSE(Pref->GetFileName(path));
  EXPECT_FALSE(Pref->Save());
}

TEST_F(PrefTest, UserNamesGiveOneSafeFileName) {
  struct NameCase {
    std::string Name;
    std::string Part;
  };
  const NameCase cases[] = {
      {"Anna", "Anna"},
      {"", "default"},
      {"a/b\\c", "a_b_c"},
      {"../../etc", ".._.._etc"},
      {"tab\tnew\nline\x7f", "tab_new_line_"},
      {"J\xf6rg M\xfcller", "J\xf6rg M\xfcller"},
      {std::string(300, 'n'), std::string(240, 'n')},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.Part);
    EXPECT_EQ(ZPref::SafeFileNamePart(c.Name), c.Part);
    UserName = c.Name;
    ZPref& pref = MakePref();
    std::string path;
    ASSERT_TRUE(pref.GetFileName(path));
    EXPECT_EQ(path, User.Path() + "/wh." + c.Part);
    ASSERT_TRUE(pref.Save());
    EXPECT_TRUE(fs::is_regular_file(User.File("wh." + c.Part)));
    Pref.reset();
  }
  // Everything landed in the user folder itself.
  for (const auto& entry : fs::recursive_directory_iterator(User.Path()))
    EXPECT_EQ(entry.path().parent_path(), fs::path(User.Path())) << entry.path();
}

// ---- the PPref script type ----

TEST_F(PrefTest, PPrefMethodsAnswerZeroWhenUnboundOrGivenBadArguments) {
  ZPref& pref = MakePref();
  RunScript("import gamemodule\n"
            "p = gamemodule.PPref_CreateNew()\n");
  const char* const unbound[] = {
      "p.SetMode(1)", "p.ExportPref()", "p.ImportPref({})", "p.IsKeyValid({}, 1, ['bcam', 'stop'])",
      "p.RestoreDefPref()", "p.LockKBRD(1, [])",
  };
  for (const char* call : unbound) {
    SCOPED_TRACE(call);
    EXPECT_TRUE(Eval(call).Equals(0));
    EXPECT_FALSE(ZScriptTest::ErrorPending());
  }
  ASSERT_TRUE(Eval("p.CreateInnerData()").Equals(1));
  RunScript("prefs = p.ExportPref()\n");
  const char* const bad[] = {
      "p.SetMode()",
      "p.SetMode('on')",
      "p.ImportPref()",
      "p.ImportPref(5)",
      "p.ImportPref([1, 2])",
      "p.IsKeyValid(prefs, 'x', ['bcam', 'stop'])",
      "p.IsKeyValid(5, 80, ['bcam', 'stop'])",
      "p.IsKeyValid(prefs, 80, 'bcam')",
      "p.IsKeyValid(prefs, 80, ['bcam'])",
      "p.IsKeyValid(prefs, 80, ['nomode', 'stop'])",
      "p.IsKeyValid(prefs, 80)",
      "p.LockKBRD('on', [])",
      "p.LockKBRD(1)",
      "p.LockKBRD(1, 5)",
  };
  for (const char* call : bad) {
    SCOPED_TRACE(call);
    EXPECT_TRUE(Eval(call).Equals(0));
    EXPECT_FALSE(ZScriptTest::ErrorPending());
  }
  EXPECT_TRUE(pref.GetMode());
  EXPECT_FALSE(pref.IsLocked());
  EXPECT_TRUE(Eval("p.ExportPref() is prefs").Equals(1));
  EXPECT_TRUE(Eval("prefs['bcam']['pause'][0] == 80").Equals(1));

  // SetMode: only 1 turns translation on.
  EXPECT_TRUE(Eval("p.SetMode(0)").Equals(1));
  EXPECT_FALSE(pref.GetMode());
  EXPECT_TRUE(Eval("p.SetMode(1)").Equals(1));
  EXPECT_TRUE(pref.GetMode());
  EXPECT_TRUE(Eval("p.SetMode(2)").Equals(1));
  EXPECT_FALSE(pref.GetMode());

  // DeleteInnerData unbinds; a fresh CreateInnerData binds again.
  EXPECT_TRUE(Eval("p.DeleteInnerData()").Equals(1));
  EXPECT_TRUE(Eval("p.ExportPref()").Equals(0));
  EXPECT_TRUE(Eval("p.CreateInnerData()").Equals(1));
  EXPECT_TRUE(Eval("p.ExportPref() is prefs").Equals(1));
  EXPECT_TRUE(Eval("p.CreateInnerData()").Equals(1)); // rebinding frees the earlier proxy
  EXPECT_TRUE(Eval("p.DeleteInnerData()").Equals(1));
}

TEST_F(PrefTest, PPrefWithoutPreferencesOrAfterThemStaysHarmless) {
  RunScript("import gamemodule\n"
            "p = gamemodule.PPref_CreateNew()\n");
  EXPECT_TRUE(Eval("p.CreateInnerData()").Equals(0)); // no main window yet
  MakePref();
  ASSERT_TRUE(Eval("p.CreateInnerData()").Equals(1));
  Pref.reset(); // the window went away while the script still holds its object
  EXPECT_TRUE(Eval("p.ExportPref()").Equals(0));
  EXPECT_TRUE(Eval("p.SetMode(1)").Equals(0));
  EXPECT_TRUE(Eval("p.DeleteInnerData()").Equals(1));
  EXPECT_TRUE(Eval("'LockKBRD' in p.__methods__").Equals(1));
}

TEST_F(PrefTest, ProxyMakesItsScriptObjectOnce) {
  ZPref& pref = MakePref();
  auto* proxy = new ZPrefProxy(&pref);
  const ZPythonObject first = proxy->GetPyObject();
  EXPECT_TRUE(first.IsValid());
  EXPECT_TRUE(proxy->GetPyObject() == first);
  ZPythonObject args;
  args.BuildTuple("");
  ZPythonObject exported = first.GetAttr("ExportPref").Call(args);
  EXPECT_TRUE(exported == pref.GetPrefs());
  first.GetAttr("DeleteInnerData").Call(args); // deletes the proxy
  EXPECT_TRUE(first.GetAttr("ExportPref").Call(args).Equals(0));
}

} // namespace
