// The real program ended whatever its scripts do: a script thread that never
// ends (SIGTERM, then a second one), an exit handler that never returns, a script thread that calls the engine while
// the game quits with a save open, a start that Initialize() refuses with a lobby,
// a deleted archive or self-renewing timers about, and sys.exit() from every kind
// of call the engine makes into the scripts. Every run is judged by its exit
// status, the files the end writes (the preferences, the game script's exit
// handler's, a save), its standard error and the log file, under the sanitizers.
//
// The scripts sign each step with a file; the test waits for those signs and
// for lines on standard error, never for the clock. The time limit of a run only
// ends a game that hangs.
#include "tests/game/WhGameProcess.h"
#include "tests/game/ZGameEndingFolder.h"

#include "tests/fixtures/WhTempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr int SafetyLimitMs = 120000; // a run that takes this long hangs

// After the shared part of the game script (its exit handler, MakeScene, Start).
const char* const SignsText = R"(import sys, threading, time

def Sign(name, text=''):
    with open(name + '.tmp', 'w') as f:
        f.write(text)
    os.rename(name + '.tmp', name)

def OnFrames(handler):
    gamemodule.RegisterMessageType(0, None)
    gamemodule.AddMessageHandler(0, 10, handler, None)

def OpenLobby():
    gamemodule.CreateNetworkServer(0)
    client = gamemodule.CreateNetworkClient(0)
    client.PlayerIsReady('Alda')
    return client
)";

// overlandcharacters.py of the lobby's runs.
const char* const CharactersText = R"(class Character:
    def __init__(self, key):
        self.Key = key
        self.NetworkClient = None
    def GetKeyName(self):
        return self.Key
Players = {'Alda': Character('Alda')}
AvailablePlayers = list(Players.values())
)";

void WriteGame(const WhTempFolder& folder, const std::string& script) {
  ZGameEnding::WriteFolder(folder, std::string(SignsText) + script, CharactersText);
  // A material whose script never ends its InitMaterial.
  folder.Write("data/materials/sleepy.py", "import time\ndef InitMaterial(Mtl):\n    while True:\n        time.sleep(0.05)\n");
}

WhGameRun RunGame(const WhTempFolder& folder, const std::function<bool()>& poll = nullptr) {
  return WhRunGame(WH_GAME_PROGRAM, folder.Path(), {"320", "240", "4", "0"},
                   {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "WH_BATCH=1",
                    "XDG_DOCUMENTS_DIR=" + folder.File("documents"), "ASAN_OPTIONS=detect_leaks=0"},
                   SafetyLimitMs, poll, "", folder.File("errors.txt"));
}

std::string UserFile(const WhTempFolder& folder, const std::string& name) {
  return folder.File("documents/Zimbrel Games/Wyrm Harbour/" + name);
}

// The preferences file ("wh." and the login name) stands whole: its header words 5, 0 and a value after them.
bool PreferencesWritten(const WhTempFolder& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(UserFile(folder, ""), error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("wh.", 0) != 0 || name.find(".bad") != std::string::npos) continue;
    const std::string bytes = WhTempFolder::Read(entry.path().string());
    return bytes.size() > 8 && bytes.compare(0, 8, std::string("\x05\0\0\0\0\0\0\0", 8)) == 0;
  }
  return false;
}

bool HasSanitizerReport(const std::string& text) {
  return text.find("ERROR: AddressSanitizer") != std::string::npos || text.find("runtime error:") != std::string::npos;
}

pid_t GamePid(const WhTempFolder& folder, const char* sign) {
  // The game's own child process: it cannot be reaped (and its id reused) before the run returns.
  return static_cast<pid_t>(std::stol(WhTempFolder::Read(folder.File(sign))));
}

// ---------------------------------------------------------------------------
// A script thread that never ends, then SIGTERM.

const char* const ForeverText = R"(
def Forever():
    while True:
        time.sleep(0.05)

def OnFrame(*args):
    if not os.path.exists('running'):
        Sign('running', str(os.getpid()))

def OnInitGame(*args):
    threading.Thread(target=Forever).start()
    OnFrames(OnFrame)

def Initialize():
    return Start(OnInitGame)
)";

struct ThreadEndRow {
  const char* Name;
  bool SecondSignal; // SIGTERM again once the grace has begun
  const char* GaveUp; // the grace's last line
  bool Farewell;      // the exit handlers ran (the game did not end at once)
};

void PrintTo(const ThreadEndRow& row, std::ostream* out) { *out << row.Name; }

class ScriptThreadAtTheEnd : public ::testing::TestWithParam<ThreadEndRow> {};

TEST_P(ScriptThreadAtTheEnd, TheGameEndsWithoutItWithEveryFileWhole) {
  const ThreadEndRow& row = GetParam();
  WhTempFolder folder;
  WriteGame(folder, ForeverText);
  const std::string errors = folder.File("errors.txt");
  int signals = 0;
  auto poll = [&]() {
    if (signals == 0) {
      if (!std::filesystem::exists(folder.File("running"))) return true;
      if (::kill(GamePid(folder, "running"), SIGTERM) == 0) ++signals;
      return row.SecondSignal;
    }
    if (WhTempFolder::Read(errors).find("script threads still running at the end") == std::string::npos) return true;
    if (::kill(GamePid(folder, "running"), SIGTERM) == 0) ++signals;
    return false;
  };
  const WhGameRun run = RunGame(folder, poll);
  EXPECT_EQ(signals, row.SecondSignal ? 2 : 1);
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_TRUE(PreferencesWritten(folder));
  EXPECT_EQ(WhTempFolder::Read(folder.File("farewell")), row.Farewell ? ZGameEnding::Farewell : "");
  const std::string report = WhTempFolder::Read(errors);
  EXPECT_NE(report.find("script threads still running at the end: waiting for them a few seconds"), std::string::npos) << report;
  EXPECT_NE(report.find(row.GaveUp), std::string::npos) << report;
  EXPECT_FALSE(HasSanitizerReport(report)) << report;
}

INSTANTIATE_TEST_SUITE_P(
    GameScriptEnd, ScriptThreadAtTheEnd,
    ::testing::Values(ThreadEndRow{"one SIGTERM", false, "script threads left running: the game ends without them", true},
                      ThreadEndRow{"a second SIGTERM during the grace", true,
                                   "the end was asked for again: the game ends at once", false}),
    [](const ::testing::TestParamInfo<ThreadEndRow>& info) { return info.param.SecondSignal ? "SecondSigterm" : "OneSigterm"; });

// ---------------------------------------------------------------------------
// An exit handler that never returns: the scripts' end is bounded, the game
// ends anyway with its preferences written.

const char* const StuckExitText = R"(
def Stuck():
    Sign('stuck')
    while True:
        time.sleep(0.05)

def OnFrame(*args):
    gamemodule.HaltGame()

def OnInitGame(*args):
    atexit.register(Stuck)
    OnFrames(OnFrame)

def Initialize():
    return Start(OnInitGame)
)";

TEST(GameScriptEnd, AnExitHandlerThatNeverReturnsDoesNotHoldTheGameOpen) {
  WhTempFolder folder;
  WriteGame(folder, StuckExitText);
  const WhGameRun run = RunGame(folder);
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_TRUE(std::filesystem::exists(folder.File("stuck")));
  EXPECT_TRUE(PreferencesWritten(folder));
  const std::string report = WhTempFolder::Read(folder.File("errors.txt"));
  EXPECT_NE(report.find("the end did not finish in time: the game ends at once"), std::string::npos) << report;
  EXPECT_FALSE(HasSanitizerReport(report)) << report;
}

// ---------------------------------------------------------------------------
// A script thread that calls the engine while the game quits with a save open.

const char* const ThreadCallText = R"(
Kept = {'gold': 7, 'name': 'Alda', 'party': [1, 2.5, None]}
Save = None

def TryLoad():
    Sign('calling')
    try:
        gamemodule.LoadMaterial('sleepy')
        text = 'the call went through'
    except RuntimeError as e:
        text = str(e)
    Sign('refused', text)

def OnFrame(*args):
    if os.path.exists('calling'):
        gamemodule.HaltGame()

def OnInitGame(*args):
    global Save
    Save = gamemodule.Archive_CreateNew()
    Save.CreateInnerData()
    Sign('saving', repr((Save.SSProc('slot1'), Save.SavePyObject(Kept))))
    threading.Thread(target=TryLoad).start()
    OnFrames(OnFrame)

def ReadBack(*args):
    archive = gamemodule.Archive_CreateNew()
    archive.CreateInnerData()
    opened = archive.SLProc('slot1')
    value = archive.LoadPyObject()
    Sign('readback', repr((opened, value)))
    gamemodule.HaltGame()

def Initialize():
    return Start(ReadBack if os.path.exists('read back') else OnInitGame)
)";

TEST(GameScriptEnd, AScriptThreadsEngineCallIsRefusedWhileTheGameQuitsWithASaveOpen) {
  WhTempFolder folder;
  WriteGame(folder, ThreadCallText);
  const WhGameRun run = RunGame(folder);
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(WhTempFolder::Read(folder.File("saving")), "(1, 1)");
  EXPECT_EQ(WhTempFolder::Read(folder.File("refused")),
            "call of 'LoadMaterial' refused: the engine is called from the game's main thread only");
  EXPECT_EQ(WhTempFolder::Read(folder.File("farewell")), ZGameEnding::Farewell);
  EXPECT_TRUE(PreferencesWritten(folder));
  const std::string report = WhTempFolder::Read(folder.File("errors.txt"));
  EXPECT_FALSE(HasSanitizerReport(report)) << report;

  // The save the script never finished was finished at the end: the next game reads it back whole.
  folder.Write("read back", "");
  const WhGameRun again = RunGame(folder);
  EXPECT_FALSE(again.TimedOut);
  EXPECT_EQ(again.ExitCode, 0);
  EXPECT_EQ(WhTempFolder::Read(folder.File("readback")), "(1, {'gold': 7, 'name': 'Alda', 'party': [1, 2.5, None]})");
}

// ---------------------------------------------------------------------------
// A start that Initialize() refuses, with engine objects about.

struct RefusedStartRow {
  const char* Name;
  const char* Script;
};

void PrintTo(const RefusedStartRow& row, std::ostream* out) { *out << row.Name; }

class RefusedStart : public ::testing::TestWithParam<RefusedStartRow> {};

TEST_P(RefusedStart, EndsThroughTheGamesOneTeardown) {
  const RefusedStartRow& row = GetParam();
  WhTempFolder folder;
  WriteGame(folder, row.Script);
  const WhGameRun run = RunGame(folder);
  EXPECT_EQ(WhTempFolder::Read(folder.File("refusing")), "0"); // Initialize() got as far as its answer
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 255);
  EXPECT_EQ(WhTempFolder::Read(folder.File("farewell")), ZGameEnding::Farewell);
  const std::string report = WhTempFolder::Read(folder.File("errors.txt"));
  EXPECT_FALSE(HasSanitizerReport(report)) << report;
}

INSTANTIATE_TEST_SUITE_P(
    GameScriptEnd, RefusedStart,
    ::testing::Values(RefusedStartRow{"LocalLobbyAndADeletedArchive", R"(
Held = []
def Initialize():
    gamemodule.GetResourceTable().AddFromTextFile('data/resources.idx')
    Held.append(OpenLobby())
    archive = gamemodule.Archive_CreateNew()
    archive.CreateInnerData()
    archive.DeleteInnerData()
    Held.append(archive)
    Sign('refusing', '0')
    return 0
)"},
                      RefusedStartRow{"LoopbackLobbyAndADeletedArchive", R"(
Held = []
def Initialize():
    gamemodule.GetResourceTable().AddFromTextFile('data/resources.idx')
    Held.append(gamemodule.CreateNetworkServer(1))
    Held.append(gamemodule.CreateNetworkClient(1))
    archive = gamemodule.Archive_CreateNew()
    archive.CreateInnerData()
    archive.DeleteInnerData()
    Held.append(archive)
    Sign('refusing', '0' if Held[0] == 1 and Held[1] else 'no lobby')
    return 0
)"},
                      RefusedStartRow{"TimersWhoseReleaseSetsTimers", R"(
class Again:
    def __init__(self, n):
        self.N = n
    def __call__(self, id):
        pass
    def __del__(self):
        if self.N < 20:
            gamemodule.SetTimer(1.0, Again(self.N + 1))

def Initialize():
    ids = [gamemodule.SetTimer(1.0, Again(0)) for i in range(3)]
    Sign('refusing', '0' if ids == [1, 2, 3] else repr(ids))
    return 0
)"}),
    [](const ::testing::TestParamInfo<RefusedStartRow>& info) { return info.param.Name; });

// ---------------------------------------------------------------------------
// SIGTERM while another console than the game's is current: the lobby's, or one
// the script pushed with a halt handler of its own. The halt reaches the console
// in front and the game's handlers, each once; the game's handler deletes its
// scene with the mesh in it, so nothing is left for the resource report.

const char* const FrontConsoleText = R"(
def Heard(who):
    with open('halts', 'a') as f:
        f.write(who + '\n')

def OnGameHalt(*args):
    global Scene
    Heard('game')
    if Scene is not None:
        Scene.DeleteInnerData()
        Scene = None

def OnFrontHalt(*args):
    Heard('front')

def OnFrame(*args):
    if os.path.exists('in front'):
        return
    InFront()
    Sign('in front', str(os.getpid()))

def OnInitGame(*args):
    MakeScene('plain')
    cube = gamemodule.LoadGraphObject('cube')
    Scene.InsertGraphObject(cube, 0)
    gamemodule.AddMessageHandler(2, 2, OnGameHalt, None)
    OnFrames(OnFrame)

def Initialize():
    return Start(OnInitGame)
)";

struct FrontConsoleRow {
  const char* Name;
  const char* InFront; // defines InFront(), which makes another console current and signs "shown" with 1
  const char* Halts;   // who heard the halt, in order
};

void PrintTo(const FrontConsoleRow& row, std::ostream* out) { *out << row.Name; }

class HaltBehindAConsole : public ::testing::TestWithParam<FrontConsoleRow> {};

TEST_P(HaltBehindAConsole, ReachesTheGamesHandlersOnceAndTheEndIsClean) {
  const FrontConsoleRow& row = GetParam();
  WhTempFolder folder;
  WriteGame(folder, std::string(FrontConsoleText) + row.InFront);
  bool signalled = false;
  auto poll = [&]() {
    if (!std::filesystem::exists(folder.File("in front"))) return true;
    signalled = ::kill(GamePid(folder, "in front"), SIGTERM) == 0;
    return false;
  };
  const WhGameRun run = RunGame(folder, poll);
  EXPECT_TRUE(signalled);
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(WhTempFolder::Read(folder.File("shown")), "1");
  EXPECT_EQ(WhTempFolder::Read(folder.File("halts")), row.Halts);
  EXPECT_EQ(WhTempFolder::Read(folder.File("farewell")), ZGameEnding::Farewell);
  const std::string report = WhTempFolder::Read(folder.File("errors.txt"));
  EXPECT_EQ(report.find("memory leak:"), std::string::npos) << report;
  EXPECT_FALSE(HasSanitizerReport(report)) << report;
}

INSTANTIATE_TEST_SUITE_P(
    GameScriptEnd, HaltBehindAConsole,
    ::testing::Values(FrontConsoleRow{"TheLobby",
                                      "def InFront():\n"
                                      "    Sign('shown', str(gamemodule.ShowNetworkDialog()))\n",
                                      "game\n"},
                      FrontConsoleRow{"APushedConsole",
                                      "def InFront():\n"
                                      "    Sign('shown', str(int(gamemodule.SetConsole(gamemodule.NewConsole()) == 0)))\n"
                                      "    gamemodule.RegisterMessageType(2, None)\n"
                                      "    gamemodule.AddMessageHandler(2, 2, OnFrontHalt, None)\n",
                                      "front\ngame\n"}),
    [](const ::testing::TestParamInfo<FrontConsoleRow>& info) { return info.param.Name; });

// ---------------------------------------------------------------------------
// sys.exit(3) from each kind of script call, with and without a local lobby.

// The cause runs on the second frame; a frame after it means the quit was lost.
const char* const QuitText = R"(
Asked = []
Held = []

def Quit():
    Asked.append(1)
    Sign('asked')
    sys.exit(3)

Frames = []
def OnFrame(*args):
    if Asked:
        Sign('not ended', 'a frame ran after sys.exit()')
        gamemodule.HaltGame()
        return
    Frames.append(1)
    if len(Frames) == 2:
        Cause()

def OnInitGame(*args):
    if WithLobby and not Held:
        Held.append(OpenLobby())
    OnFrames(OnFrame)

def Initialize():
    return Start(OnInitGame)
)";

struct QuitCause {
  const char* Name;
  const char* Script; // defines Cause(), or quits at the module's import
};

const QuitCause QuitCauses[] = {
    {"FrameHandler", "def Cause():\n    Quit()\n"},
    {"Timer", "def Tick(id):\n    Quit()\n"
              "def Cause():\n    gamemodule.SetTimer(0.0, Tick)\n"},
    {"KeyHash",
     "Armed = []\n"
     "class Key(str):\n"
     "    def __hash__(self):\n"
     "        if Armed:\n"
     "            Quit()\n"
     "        return str.__hash__(self)\n"
     "Save = None\n"
     "def Cause():\n"
     "    global Save\n"
     "    Save = gamemodule.Archive_CreateNew()\n"
     "    Save.CreateInnerData()\n"
     "    Save.SSProc('slot1')\n"
     "    value = {Key('gold'): 7}\n"
     "    Armed.append(1)\n"
     "    Save.SavePyObject(value)\n"},
    {"ModuleImport", "def Cause():\n    pass\n"
                     "if WithLobby:\n    Held.append(OpenLobby())\n"
                     "Quit()\n"},
    // Raised while the engine prints a handler's error: by the error hook, and by a sys.stderr that raises.
    {"ExceptHook", "def Hook(*args):\n    Quit()\n"
                   "def Cause():\n    sys.excepthook = Hook\n    raise ValueError('printed')\n"},
    {"RaisingStderr", "class Stderr:\n    def write(self, text):\n        Quit()\n    def flush(self):\n        pass\n"
                      "def Cause():\n    sys.stderr = Stderr()\n    raise ValueError('printed')\n"},
    // From a __del__, whose error the interpreter hands to the unraisable hook.
    {"Del", "class Bomb:\n    def __del__(self):\n        Quit()\n"
            "def Cause():\n    Bomb()\n"},
    // From the script's own unraisable hook: set on the module (in a loop, where
    // the interpreter would specialise the store), and written into its
    // dictionary, past the module's setter. The interpreter calls a hook written
    // there once as it is, so that one quits from its second call.
    {"UnraisableHook", "class Bomb:\n    def __del__(self):\n        raise ValueError('unraisable')\n"
                       "def Hook(unraisable):\n    Quit()\n"
                       "def Cause():\n    for i in range(40):\n        sys.unraisablehook = Hook\n    Bomb()\n"},
    {"UnraisableHookInTheDictionary", "class Bomb:\n    def __del__(self):\n        raise ValueError('unraisable')\n"
                                      "Calls = []\n"
                                      "def Hook(unraisable):\n    Calls.append(1)\n    if len(Calls) > 1:\n        Quit()\n"
                                      "def Cause():\n    sys.__dict__['unraisablehook'] = Hook\n    Bomb()\n    Bomb()\n"},
};

struct QuitRow {
  const QuitCause* Cause;
  bool Lobby;
};

void PrintTo(const QuitRow& row, std::ostream* out) { *out << row.Cause->Name << (row.Lobby ? " with a lobby" : ""); }

class SysExit : public ::testing::TestWithParam<QuitRow> {};

TEST_P(SysExit, OnlyAsksToQuitAndTheGameEndsInOrder) {
  const QuitRow& row = GetParam();
  WhTempFolder folder;
  WriteGame(folder, std::string("WithLobby = ") + (row.Lobby ? "True" : "False") + "\n" + QuitText + row.Cause->Script);
  const WhGameRun run = RunGame(folder);
  EXPECT_TRUE(std::filesystem::exists(folder.File("asked")));
  EXPECT_FALSE(std::filesystem::exists(folder.File("not ended")));
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_TRUE(PreferencesWritten(folder));
  EXPECT_EQ(WhTempFolder::Read(folder.File("farewell")), ZGameEnding::Farewell);
  const std::string report = WhTempFolder::Read(folder.File("errors.txt"));
  const std::string log = WhTempFolder::Read(UserFile(folder, "PythonLogFile"));
  EXPECT_EQ(report.find("SystemExit"), std::string::npos) << report;
  EXPECT_EQ(log.find("SystemExit"), std::string::npos) << log;
  EXPECT_FALSE(HasSanitizerReport(report)) << report;
}

std::vector<QuitRow> QuitRows() {
  std::vector<QuitRow> rows;
  for (const QuitCause& cause : QuitCauses)
    for (bool lobby : {false, true}) rows.push_back(QuitRow{&cause, lobby});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(GameScriptEnd, SysExit, ::testing::ValuesIn(QuitRows()),
                         [](const ::testing::TestParamInfo<QuitRow>& info) {
                           return std::string(info.param.Cause->Name) + (info.param.Lobby ? "WithLobby" : "");
                         });

// ---------------------------------------------------------------------------
// Script code that blocks the end: the end is bounded from its first step. The
// quit comes from the first frame; each cause signs "blocking" (with the process
// id) once it holds the end. Then either SIGTERM ends the game at once, or the
// bound does.

const char* const BlockingText = R"(
Data = None

def Blocking():
    Sign('blocking', str(os.getpid()))

def Forever():
    while True:
        time.sleep(0.05)

class Stubborn(threading.Thread):
    def join(self, timeout=None):
        Blocking()
        Forever()

class Looping:
    def __call__(self, *args):
        pass
    def __del__(self):
        Blocking()
        while True:
            pass

def Busy():
    Blocking()
    sum(range(10**11))

def OnFrame(*args):
    gamemodule.HaltGame()

def OnHalt(*args):
    if Cause == 'halt':
        worker = threading.Thread(target=Forever, daemon=True)
        worker.start()
        Blocking()
        worker.join()
    elif Cause == 'lock':
        threading.Thread(target=Busy, daemon=True).start()
        while True:
            time.sleep(0.01)

def OnInitGame(*args):
    if Cause == 'join':
        Stubborn(target=Forever).start()
    gamemodule.AddMessageHandler(2, 2, OnHalt, None)
    gamemodule.RegisterMessageType(0, None)
    gamemodule.AddMessageHandler(0, 10, Looping() if Cause == 'del' else OnFrame, None)
    if Cause == 'del':
        gamemodule.AddMessageHandler(0, 7, OnFrame, None)

def Initialize():
    return Start(OnInitGame)
)";

struct BlockedEndRow {
  const char* Name;
  const char* Cause;
  bool Signal;          // SIGTERM once the end is blocked; else the bound ends it
  bool PreferencesKept; // the preferences came before what blocks
};

void PrintTo(const BlockedEndRow& row, std::ostream* out) { *out << row.Name; }

// The preferences file, when there is one, is whole; no new file is left half written beside it.
bool NoFileHalfWritten(const WhTempFolder& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(UserFile(folder, ""), error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("wh.", 0) == 0 && name.find(".bad") == std::string::npos && !PreferencesWritten(folder)) return false;
  }
  return true;
}

class BlockedEnd : public ::testing::TestWithParam<BlockedEndRow> {};

TEST_P(BlockedEnd, IsBoundedAndEndsWithStatusZero) {
  const BlockedEndRow& row = GetParam();
  WhTempFolder folder;
  WriteGame(folder, std::string("Cause = '") + row.Cause + "'\n" + BlockingText);
  bool signalled = false;
  auto poll = [&]() {
    if (!std::filesystem::exists(folder.File("blocking"))) return true;
    if (row.Signal) signalled = ::kill(GamePid(folder, "blocking"), SIGTERM) == 0;
    return false;
  };
  const WhGameRun run = RunGame(folder, poll);
  EXPECT_TRUE(std::filesystem::exists(folder.File("blocking")));
  EXPECT_EQ(signalled, row.Signal);
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 0);
  if (row.PreferencesKept) EXPECT_TRUE(PreferencesWritten(folder));
  EXPECT_TRUE(NoFileHalfWritten(folder));
  const std::string report = WhTempFolder::Read(folder.File("errors.txt"));
  EXPECT_NE(report.find(row.Signal ? "the end was asked for again: the game ends at once"
                                   : "the end did not finish in time: the game ends at once"),
            std::string::npos)
      << report;
  EXPECT_FALSE(HasSanitizerReport(report)) << report;
}

std::vector<BlockedEndRow> BlockedEndRows() {
  const struct {
    const char* Name;
    const char* Cause;
    bool Preferences;
  } causes[] = {
      {"JoinIgnoringItsTimeout", "join", true},
      {"HaltHandlerWaitingOnAWorker", "halt", false},
      {"HandlerDataWhoseDelLoops", "del", false},
      {"DaemonHoldingTheInterpreterLock", "lock", false},
  };
  std::vector<BlockedEndRow> rows;
  for (const auto& cause : causes) {
    rows.push_back(BlockedEndRow{cause.Name, cause.Cause, true, cause.Preferences});
    rows.push_back(BlockedEndRow{cause.Name, cause.Cause, false, cause.Preferences});
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(GameScriptEnd, BlockedEnd, ::testing::ValuesIn(BlockedEndRows()),
                         [](const ::testing::TestParamInfo<BlockedEndRow>& info) {
                           return std::string(info.param.Name) + (info.param.Signal ? "Sigterm" : "Bound");
                         });

// ---------------------------------------------------------------------------
// os.fork() in a frame handler: the child's return into the engine ends it at
// once; the parent runs on for two frames, with subprocess and multiprocessing
// still working, and ends in order.

const char* const ForkText = R"(
import multiprocessing, subprocess
Parent = os.getpid()
Frames = []
Child = []

def InChild():
    Sign('multiprocessing child')

def OnFrame(*args):
    if os.getpid() != Parent:
        Sign('child ran a frame', str(os.getpid()))
        return
    Frames.append(1)
    if len(Frames) == 2:
        pid = os.fork()
        if pid == 0:
            Sign('forked')
            return
        Child.append(pid)
    elif len(Frames) == 3:
        shell = subprocess.run(['/bin/sh', '-c', 'exit 7']).returncode
        process = multiprocessing.get_context('fork').Process(target=InChild)
        process.start()
        process.join()
        Sign('helpers', repr((shell, process.exitcode)))
    elif len(Frames) == 4:
        done, status = os.waitpid(Child[0], 0)
        Sign('child status', repr(os.waitstatus_to_exitcode(status)))
        gamemodule.HaltGame()

def OnInitGame(*args):
    OnFrames(OnFrame)

def Initialize():
    return Start(OnInitGame)
)";

TEST(GameScriptEnd, AForkedChildEndsAtItsReturnIntoTheEngineAndTheParentRunsOn) {
  WhTempFolder folder;
  WriteGame(folder, ForkText);
  const WhGameRun run = RunGame(folder);
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_TRUE(std::filesystem::exists(folder.File("forked")));
  EXPECT_FALSE(std::filesystem::exists(folder.File("child ran a frame")));
  EXPECT_EQ(WhTempFolder::Read(folder.File("child status")), "0");
  EXPECT_EQ(WhTempFolder::Read(folder.File("helpers")), "(7, 0)");
  EXPECT_TRUE(std::filesystem::exists(folder.File("multiprocessing child")));
  EXPECT_TRUE(PreferencesWritten(folder));
  EXPECT_EQ(WhTempFolder::Read(folder.File("farewell")), ZGameEnding::Farewell);
  const std::string report = WhTempFolder::Read(folder.File("errors.txt"));
  EXPECT_FALSE(HasSanitizerReport(report)) << report;
}

// ---------------------------------------------------------------------------
// Open saves whose archives script threads hold at the end: a sleeping thread,
// and a daemon thread that lets go of 40 of them during the end. The end
// finishes every one; the next game reads each back whole.

const char* const HeldSavesText = R"(
Go = threading.Event()

def Sleeper(archives):
    Forever()

def LetGo(archives):
    Go.wait()
    while archives:
        archives.pop()
        time.sleep(0.002)

def Forever():
    while True:
        time.sleep(0.05)

def OnFrame(*args):
    gamemodule.HaltGame()

def OnHalt(*args):
    Go.set()

def OnInitGame(*args):
    archives = []
    for i in range(Count):
        archive = gamemodule.Archive_CreateNew()
        archive.CreateInnerData()
        if archive.SSProc('slot%d' % i) != 1 or archive.SavePyObject({'slot': i, 'gold': 7}) != 1:
            Sign('not saving', str(i))
        archives.append(archive)
    threading.Thread(target=globals()[Holder], args=(archives,), daemon=True).start()
    del archives
    gamemodule.AddMessageHandler(2, 2, OnHalt, None)
    OnFrames(OnFrame)

def ReadBack(*args):
    whole = 0
    for i in range(Count):
        archive = gamemodule.Archive_CreateNew()
        archive.CreateInnerData()
        if archive.SLProc('slot%d' % i) == 1 and archive.LoadPyObject() == {'slot': i, 'gold': 7}:
            whole += 1
        archive.DeleteInnerData()
    Sign('readback', str(whole))
    gamemodule.HaltGame()

def Initialize():
    return Start(ReadBack if os.path.exists('read back') else OnInitGame)
)";

struct HeldSavesRow {
  const char* Name;
  const char* Holder;
  int Count;
};

void PrintTo(const HeldSavesRow& row, std::ostream* out) { *out << row.Name; }

class HeldSaves : public ::testing::TestWithParam<HeldSavesRow> {};

TEST_P(HeldSaves, AreFinishedAtTheEnd) {
  const HeldSavesRow& row = GetParam();
  WhTempFolder folder;
  WriteGame(folder, std::string("Holder = '") + row.Holder + "'\nCount = " + std::to_string(row.Count) + "\n" + HeldSavesText);
  const WhGameRun run = RunGame(folder);
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_FALSE(std::filesystem::exists(folder.File("not saving")));
  const std::string report = WhTempFolder::Read(folder.File("errors.txt"));
  EXPECT_FALSE(HasSanitizerReport(report)) << report;

  folder.Write("read back", "");
  const WhGameRun again = RunGame(folder);
  EXPECT_EQ(again.ExitCode, 0);
  EXPECT_EQ(WhTempFolder::Read(folder.File("readback")), std::to_string(row.Count));
}

INSTANTIATE_TEST_SUITE_P(GameScriptEnd, HeldSaves,
                         ::testing::Values(HeldSavesRow{"ASleepingThread", "Sleeper", 1},
                                           HeldSavesRow{"ADaemonLettingGoOf40", "LetGo", 40}),
                         [](const ::testing::TestParamInfo<HeldSavesRow>& info) { return info.param.Name; });

// ---------------------------------------------------------------------------
// Quiet ends: an idle thread pool's exit hook runs before the grace, so the
// grace finds no thread to wait for; an interval timer left armed with a
// handler of the script's never cuts the end short; a daemon thread stopped by
// the interpreter's end in the middle of a write, holding its stream's lock,
// leaves the interpreter's last flush nothing to wait for.

const char* const QuietText = R"(
import concurrent.futures, io, signal, sys, threading, time

class Stuck(io.RawIOBase):
    def writable(self):
        return True
    def write(self, data):
        Writing.set()
        while True:
            time.sleep(0.01)

Writing = threading.Event()

Pool = None

def OnFrame(*args):
    gamemodule.HaltGame()

def OnInitGame(*args):
    global Pool
    if Cause == 'pool':
        Pool = concurrent.futures.ThreadPoolExecutor(2)
        Sign('pooled', repr(Pool.submit(lambda: 6 * 7).result()))
    elif Cause == 'writer':
        sys.stdout = io.TextIOWrapper(io.BufferedWriter(Stuck(), 16), write_through=True)
        threading.Thread(target=lambda: sys.stdout.write('x' * 64), daemon=True).start()
        Writing.wait()
        Sign('pooled', '42')
    else:
        signal.signal(signal.SIGALRM, lambda *args: None)
        signal.setitimer(signal.ITIMER_REAL, 0.001, 0.001)
        Sign('pooled', '42')
    OnFrames(OnFrame)

def Initialize():
    return Start(OnInitGame)
)";

class QuietEnd : public ::testing::TestWithParam<const char*> {};

TEST_P(QuietEnd, RunsInOrderToStatusZero) {
  WhTempFolder folder;
  WriteGame(folder, std::string("Cause = '") + GetParam() + "'\n" + QuietText);
  const WhGameRun run = RunGame(folder);
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(WhTempFolder::Read(folder.File("pooled")), "42");
  EXPECT_TRUE(PreferencesWritten(folder));
  EXPECT_EQ(WhTempFolder::Read(folder.File("farewell")), ZGameEnding::Farewell);
  const std::string report = WhTempFolder::Read(folder.File("errors.txt"));
  EXPECT_EQ(report.find("script threads still running at the end"), std::string::npos) << report;
  EXPECT_FALSE(HasSanitizerReport(report)) << report;
}

INSTANTIATE_TEST_SUITE_P(GameScriptEnd, QuietEnd, ::testing::Values("pool", "itimer", "writer"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           const std::string cause = info.param;
                           return cause == "pool" ? "IdleThreadPool" : cause == "itimer" ? "ArmedIntervalTimer" : "DaemonStoppedInAWrite";
                         });

} // namespace
