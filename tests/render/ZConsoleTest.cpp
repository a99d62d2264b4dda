// The console's history file, printed lines, slide and the per-user notice
// switch, without a GL context (nothing is drawn here).
#include "render/ZConsole.h"
#include "core/ZPythonInterpreter.h"
#include "platform/WhClock.h"
#include "platform/WhMessageBox.h"
#include "tests/fixtures/WhTempFolder.h"

#include <Python.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

// Runs a console on a history file inside a temporary working folder and checks what it keeps in
// memory against what reaches the disk. The fixture changes the process-wide working folder before
// a console is built, because the console opens its history by a relative path, and puts the old
// folder back afterwards. The slide is stepped with a manual clock instead of real waiting. A
// derived fixture adds a Python interpreter that can import modules from the same folder, so the
// notice switch can be tested against small configurations written for each case.
class ZConsoleTest : public testing::Test {
protected:
  // Batch mode comes first because consoles here are built without a material, which raises an
  // assertion message. The old folder has to be saved before the change, or the tear-down would
  // have nothing to return to.
  void SetUp() override {
    WhSetMessageBoxBatch(true);
    Previous = std::filesystem::current_path();
    std::filesystem::current_path(Folder.Path());
  }
  void TearDown() override { std::filesystem::current_path(Previous); }

  std::string HistoryText() const { return WhTempFolder::Read(Folder.File("data/scripts/console.py")); }

  WhTempFolder Folder;
  std::filesystem::path Previous;
};

TEST_F(ZConsoleTest, HistoryIsReadAtStartAndEveryPrintIsAppendedAndFlushed) {
  std::string text;
  for (int i = 1; i <= 25; ++i)
    text += "line " + std::to_string(i) + (i % 2 ? "  \t\r\n" : "\n");
  text += std::string(1500, 'x') + "\n"; // longer than a read: two lines
  text += "`note";                       // last line without its newline
  Folder.Write("data/scripts/console.py", text);

  ZConsole console(nullptr, nullptr);
  ASSERT_EQ(console.History_v.size(), 28u);
  EXPECT_EQ(console.History_v[0], "line 1");
  EXPECT_EQ(console.History_v[24], "line 25");
  EXPECT_EQ(console.History_v[25].length(), 1023u);
  EXPECT_EQ(console.History_v[26].length(), 477u);
  EXPECT_EQ(console.History_v[27], "`note");
  EXPECT_TRUE(console.IsClosed());
  EXPECT_EQ(console.Height, 0);
  EXPECT_EQ(console.InputLine[0], '\0');

  console.Print("game started");
  EXPECT_EQ(console.History_v.back(), "game started");
  // The file still starts with the untouched text, so the trimming and splitting apply to the
  // lines in memory and not to the disk.
  EXPECT_EQ(HistoryText(), text + "game started\n"); // flushed before Print returned
  // The percent sign must arrive literally; using the printed text as a format string would garble
  // this line.
  console.Print("100% sure");
  EXPECT_EQ(HistoryText(), text + "game started\n100% sure\n");
}

// The history is read from the file the console opened (a regular file that is
// no link), not from whatever its name stands for by then.
TEST_F(ZConsoleTest, HistoryIsReadFromTheFileOpened) {
  Folder.Write("data/scripts/console.py", "mine\n");
  Folder.Write("planted.txt", "planted\n");
  ZConsole console(nullptr, nullptr);
  ASSERT_EQ(console.History_v.size(), 1u);
  // Removing the name leaves the opened file readable through the console's handle, so the old
  // contents and the new link can be told apart.
  std::filesystem::remove("data/scripts/console.py");
  std::filesystem::create_symlink(Folder.File("planted.txt"), "data/scripts/console.py");
  // Emptied first, so that the line found below can come from nowhere but this second read.
  console.History_v.clear();
  console.ReadHistory();
  ASSERT_EQ(console.History_v.size(), 1u);
  EXPECT_EQ(console.History_v[0], "mine");
  console.Print("next");
  EXPECT_EQ(WhTempFolder::Read(Folder.File("planted.txt")), "planted\n");
}

TEST_F(ZConsoleTest, NextStartReadsBackWhatWasPrinted) {
  // The console creates the history file but not its folder, so the folder has to exist beforehand
  // for anything to be saved.
  std::filesystem::create_directories("data/scripts");
  {
    // The inner scope destroys this console before the second one is built, as happens between two
    // runs of the program.
    ZConsole first(nullptr, nullptr);
    EXPECT_TRUE(first.History_v.empty());
    first.Print("one");
    first.Print("`two");
  }
  ZConsole second(nullptr, nullptr);
  ASSERT_EQ(second.History_v.size(), 2u);
  EXPECT_EQ(second.History_v[0], "one");
  // The backquote that marks a note stays in the stored text, so a note is still recognisable
  // after a restart.
  EXPECT_EQ(second.History_v[1], "`two");
  second.Print("three");
  EXPECT_EQ(HistoryText(), "one\n`two\nthree\n");
}

TEST_F(ZConsoleTest, MissingMaterialAssertsAndUnwritableHistoryKeepsLinesInMemory) {
  // No data/scripts folder: the file cannot be opened.
  ZConsole console(nullptr, nullptr);
  // The null material is reported through the message box and construction carries on, which lets
  // the rest of the test use the console.
  EXPECT_NE(WhLastMessageBox().Text.find("Material_p != NULL"), std::string::npos);
  EXPECT_EQ(console.HistoryFile_p, nullptr);
  console.Print("kept");
  ASSERT_EQ(console.History_v.size(), 1u);
  EXPECT_EQ(console.History_v[0], "kept");
  EXPECT_FALSE(std::filesystem::exists("data/scripts/console.py"));
}

// A history that is a link to another file is neither read nor appended to: the
// lines stay in memory and the other file is left as it was.
TEST_F(ZConsoleTest, AHistoryThatIsALinkIsNotWrittenThrough) {
  const std::string outside = Folder.Write("outside/notes.txt", "precious\n");
  std::filesystem::create_directories("data/scripts");
  std::filesystem::create_symlink(outside, "data/scripts/console.py");
  ZConsole console(nullptr, nullptr);
  EXPECT_EQ(console.HistoryFile_p, nullptr);
  EXPECT_TRUE(console.History_v.empty());
  console.Print("typed");
  ASSERT_EQ(console.History_v.size(), 1u);
  EXPECT_EQ(WhTempFolder::Read(outside), "precious\n");
}

// The panel moves 384 units in 200 ms, or 1.92 a millisecond. After 150 ms it stands at 288; 199
// ms into closing, 1.92 units are left, which are cut to 1.
TEST_F(ZConsoleTest, PanelSlidesOverTwoHundredMilliseconds) {
  WhManualClock clock;
  clock.Now = 5000000000LL;
  WhScopedClock scoped(&clock);
  ZConsole console(nullptr, nullptr);
  console.Update();
  EXPECT_EQ(console.Height, 0);

  // Advance is the time in milliseconds since the previous step, not since the toggle, so the
  // times of a run add up: 100 + 50 + 60 is 210 ms, past the end of the slide, and the height
  // stays at 384.
  struct Step {
    bool Closed;
    double Advance;
    int Height;
  };
  const Step steps[] = {
      {false, 0, 0},  {false, 100, 192}, {false, 50, 288}, {false, 60, 384}, {false, 500, 384},
      {true, 0, 384}, {true, 100, 192},  {true, 99, 1},    {true, 1, 0},     {true, 1000, 0},
  };
  for (const Step& s : steps) {
    // Toggled on a change of state alone, so each run of steps is measured from a single toggle.
    if (s.Closed != console.IsClosed()) console.SetClosed(s.Closed);
    clock.AdvanceMilliseconds(s.Advance);
    console.Update();
    EXPECT_EQ(console.Height, s.Height) << "closed " << s.Closed << " after " << s.Advance;
  }
  // The last toggle was the closing one, and the steps since then add up to 0 + 100 + 99 + 1 +
  // 1000 = 1200 ms.
  EXPECT_EQ(console.ToggleTime, timeGetTime() - 1200);
}

class ZConsoleFlagTest : public ZConsoleTest {
protected:
  // The interpreter is shared by the process, so one that another suite has already made is
  // reused.
  static void SetUpTestSuite() {
    if (ZPythonInterpreter::Instance == nullptr) new ZPythonInterpreter(); // lives until the process ends
    ZPythonInterpreter::IsAlive = 1;
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZConsoleTest::SetUp());
    // Bytecode is turned off because Python matches a cached file to its source by time and size,
    // and two cases written in quick succession could look alike. The folder goes to the front of
    // the search path so its modules win over others of the same name.
    Run("import sys, importlib\n"
        "for m in ('globalscript', 'cfg_tester'): sys.modules.pop(m, None)\n"
        "sys.dont_write_bytecode = True\n"
        "sys.path.insert(0, r'" +
        Folder.Path() +
        "')\n"
        "importlib.invalidate_caches()\n");
  }
  // The path entry is taken out again because the interpreter outlives this test's folder.
  void TearDown() override {
    Run("import sys\nsys.path.remove(r'" + Folder.Path() + "')\n");
    ZConsoleTest::TearDown();
  }
  static void Run(const std::string& code) { ASSERT_EQ(PyRun_SimpleString(code.c_str()), 0) << code; }
};

TEST_F(ZConsoleFlagTest, NoticeIsOnUnlessTheUserConfigurationSetsItToZero) {
  struct Case {
    const char* Global; // contents of globalscript.py, null: no module
    const char* Config; // contents of cfg_tester.py, null: no module
    bool Expected;
  };
  // The user name selects the module, so 'tester' leads to cfg_tester. A missing module, a missing
  // name, a name that is no string and a value that is no number each leave the notice on; the
  // integer zero turns it off.
  const Case cases[] = {
      {nullptr, nullptr, true},
      {"x = 1\n", nullptr, true},
      {"UserName = 'tester'\n", nullptr, true},
      {"UserName = 'tester'\n", "OTHER = 0\n", true},
      {"UserName = 'tester'\n", "R_COPYRIGHT = 1\n", true},
      {"UserName = 'tester'\n", "R_COPYRIGHT = 'off'\n", true},
      {"UserName = 5\n", "R_COPYRIGHT = 0\n", true},
      {"UserName = 'tester'\n", "R_COPYRIGHT = 0\n", false},
  };
  int index = 0;
  for (const Case& c : cases) {
    std::filesystem::remove(Folder.File("globalscript.py"));
    std::filesystem::remove(Folder.File("cfg_tester.py"));
    if (c.Global != nullptr) Folder.Write("globalscript.py", c.Global);
    if (c.Config != nullptr) Folder.Write("cfg_tester.py", c.Config);
    // A module already imported would be served from sys.modules, and the import system may
    // remember an old folder listing; both are dropped so that this case's files are the ones
    // read.
    Run("import sys, importlib\n"
        "for m in ('globalscript', 'cfg_tester'): sys.modules.pop(m, None)\n"
        "importlib.invalidate_caches()\n");
    EXPECT_EQ(ZConsole::ReadUserConfigFlag("R_COPYRIGHT"), c.Expected) << "case " << index;
    ++index;
  }
  ZConsole console(nullptr, nullptr); // the last case's configuration hides the notice
  EXPECT_FALSE(console.ShowNotice_b);
}

} // namespace
