// Saved-game slots and the Archive script type, through the real embedded
// interpreter.
#include "core/ShowErrorBox.h"
#include "core/ZArchive.h"
#include "core/ZArchiveCodec.h"
#include "core/ZAssert.h"
#include "core/ZChunkFile.h"
#include "core/ZMessageDispatcher.h"
#include "core/ZPyArchive.h"
#include "core/ZPyBinding.h"
#include "core/ZPythonInterpreter.h"
#include "platform/WhFileReplacement.h"
#include "platform/WhFileSystem.h"
#include "platform/WhMessageBox.h"

#include "tests/fixtures/WhFaultShim.h"
#include "tests/fixtures/WhFileSizeLimit.h"
#include "tests/fixtures/WhSlotFileBytes.h"
#include "tests/fixtures/WhTempFolder.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sched.h>
#include <fstream>
#include <functional>
#include <map>
#include "tests/fixtures/WhScriptEnvironment.h"

#include <gtest/gtest.h>
#include <string>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

namespace {

using WhScriptEval::Eval;
using WhScriptEval::MainDict;
using WhScriptEval::RunScript;

namespace fs = std::filesystem;
using namespace WhSlotFileBytes;

const auto* g_Environment = WhScriptEval::AddEnvironment([] {
  ASSERT_TRUE(WhScriptEval::StartGameModule(ZGameModuleSlot_Archive, &ZPyArchive::InitModule));
  ASSERT_TRUE(ZPythonInterpreter::IsAlive);
});

std::string SlotText(const std::string& path) { return WhTempFolder::Read(path); }

// A user folder of its own for each archive test.
class ArchiveTest : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string folder = Tmp.Path() + "/";
    ZPythonInterpreter::SetUserFolderSource([folder](std::string& out) {
      out = folder;
      return true;
    });
  }
  void TearDown() override { ZPythonInterpreter::SetUserFolderSource(nullptr); }

  std::string User(const std::string& name) const { return Tmp.File(name); }
  std::string Saves(const std::string& name) const { return Tmp.File("Saves/" + name); }
  static bool Exists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

  // A complete save of one value and a description into the slot.
  void SaveSlot(const char* slot, const char* value, const char* desc) {
    ZArchive a;
    ASSERT_TRUE(a.StartSave(slot));
    ASSERT_TRUE(a.SaveValue(Eval(value)));
    ASSERT_TRUE(a.SaveSlotDesc(slot, Eval(desc)));
    ASSERT_TRUE(a.FinishSave());
  }

  WhTempFolder Tmp;
};

} // namespace

TEST_F(ArchiveTest, EnumSlotsListsSlotFiles) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  Tmp.Write("Saves/SLOT1/SLOT1.whs", Header());
  Tmp.Write("Saves/SLOT3/other.txt", "");
  Tmp.Write("Saves/SAVE7/SAVE7.whs", Header());
  Tmp.Write("Saves/AB/AB.whs", Header());
  Tmp.Write("Saves/SLOT0/SLOT0.whs", Header());
  Tmp.Write("Saves/SLOT9", "a file, not a slot");
  std::tm when{};
  when.tm_mday = 7;
  when.tm_mon = 2;
  when.tm_year = 103;
  when.tm_hour = 18;
  when.tm_min = 5;
  when.tm_sec = 9;
  const std::time_t t = ::timegm(&when);
  const utimbuf times{t, t};
  ASSERT_EQ(::utime(Saves("SLOT1/SLOT1.whs").c_str(), &times), 0);

  ZArchive archive;
  std::string next;
  std::vector<ZArchive::SlotInfo> slots;
  archive.EnumSlots(next, slots);
  EXPECT_EQ(next, "SLOT4");
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots[0].Name, "SLOT1");
  EXPECT_EQ(slots[0].TimeText, "07.03.2003 18:05:09");
  EXPECT_EQ(archive.GetError(nullptr), ERROR_SUCCESS);

  ASSERT_TRUE(RunScript("import gamemodule\n"
                  "a = gamemodule.Archive_CreateNew()\n"
                  "assert a.EnumSlots() == 0\n" // unbound
                  "assert a.CreateInnerData() == 1\n"
                  "assert a.EnumSlots() == ['SLOT4', [['SLOT1', '07.03.2003 18:05:09']]]\n"
                  "assert a.DeleteInnerData() == 1\n"));
}

TEST_F(ArchiveTest, EnumSlotsSkipsNumbersThatDoNotFit) {
  Tmp.Write("Saves/SLOT2/SLOT2.whs", Header());
  Tmp.Write("Saves/SLOT2147483647/SLOT2147483647.whs", Header());
  Tmp.Write("Saves/SLOT99999999999999999999/SLOT99999999999999999999.whs", Header());
  Tmp.Write("Saves/SLOT2147483646/other.txt", "");
  ZArchive archive;
  std::string next;
  std::vector<ZArchive::SlotInfo> slots;
  archive.EnumSlots(next, slots);
  EXPECT_EQ(next, "SLOT2147483647");
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots[0].Name, "SLOT2");
}

TEST_F(ArchiveTest, SaveAndLoadThroughScripts) {
  ASSERT_TRUE(RunScript("import gamemodule\n"
                  "a = gamemodule.Archive_CreateNew()\n"
                  "assert a.SSProc('SLOT1') == 0 and a.IsSuccess() == 0\n"
                  "assert a.CreateInnerData() == 1 and a.IsSuccess() == 1\n"
                  "assert a.SavePyObject(1) == 0 and a.GetErrorString() == 'The file cannot be accessed by the system.'\n"
                  "assert a.SSProc('SLOT1') == 1\n"
                  "assert a.SavePyObject([1, 'a', None, 2.5]) == 1\n"
                  "assert a.SavePyObject((5, {'k': (1, 2)})) == 1\n"
                  "assert a.SavePyObject('\\xe9' * 300) == 1\n"
                  "assert a.SavePyObject(None) == 1\n"
                  "assert a.SSProc('SLOT1') == 0 and a.IsSuccess() == 0\n" // one slot file per archive
                  "assert a.SaveSlotDesc('SLOT1', ['Level 3', 0.5]) == 1\n"
                  "assert a.SSProc() == 0 and a.GetErrorString() == 'The parameter is incorrect.'\n"
                  "assert a.DeleteInnerData() == 1\n"
                  "assert a.IsSuccess() == 0\n"
                  "b = gamemodule.Archive_CreateNew()\n"
                  "b.CreateInnerData()\n"
                  "assert b.LoadPyObject() is None and b.IsSuccess() == 0\n"
                  "assert b.SLProc('SLOT1') == 1\n"
                  "assert b.SavePyObject(1) == 0\n"
                  "assert b.LoadPyObject() == [1, 'a', None, 2.5]\n"
                  "assert b.LoadPyObject() == [5, {'k': [1, 2]}]\n"
                  "assert b.LoadPyObject() == '\\xe9' * 300\n"
                  "assert b.LoadPyObject() is None and b.IsSuccess() == 1\n"
                  "assert b.LoadPyObject() is None and b.IsSuccess() == 0\n"
                  "assert b.LoadSlotDesc('SLOT1') == ['Level 3', 0.5] and b.IsSuccess() == 1\n"
                  "assert b.LoadSlotDesc('SLOT2') == 0 and b.GetErrorString() == 'The system cannot find the file specified.'\n"
                  "assert b.SLProc('SLOT1') == 0\n"
                  "assert b.DeleteInnerData() == 1\n"
                  "assert b.LoadPyObject() == 0\n"));
  EXPECT_TRUE(Exists(Saves("SLOT1/SLOT1.whs")));
  EXPECT_FALSE(Exists(Saves("SLOT1/SLOT1.whs.tmp")));
  WhWriteFuzzSeed("scriptvalue", "slot-file", SlotText(Saves("SLOT1/SLOT1.whs")));
  WhWriteFuzzSeed("scriptvalue", "slot-desc", SlotText(Saves("SLOT1/slot.dsc")));
}

TEST_F(ArchiveTest, ReadFailuresCarryCodes) {
  Tmp.Write("Saves/SLOT1/SLOT1.whs", Header());                              // opens, holds no chunk
  Tmp.Write("Saves/SLOT1/slot.dsc", Header() + U32s({116, 0}));              // first chunk is no value
  Tmp.Write("Saves/SLOT2/SLOT2.whs", Header() + U32s({150, 4, 1, 7, 0, 148, 0}));
  Tmp.Write("Saves/SLOT2/slot.dsc", Header());
  ZArchive a;
  EXPECT_FALSE(a.StartLoad("SLOT1"));
  EXPECT_EQ(a.GetError(nullptr), ERROR_READ_FAULT);
  EXPECT_FALSE(a.StartLoad("SLOT5"));
  EXPECT_EQ(a.GetError(nullptr), ERROR_FILE_NOT_FOUND);
  ZPythonObject value;
  EXPECT_EQ(a.LoadSlotDesc("SLOT1", value), -1);
  EXPECT_TRUE(value.IsNone());
  EXPECT_EQ(a.GetError(nullptr), ERROR_READ_FAULT);
  EXPECT_EQ(a.LoadSlotDesc("SLOT2", value), 0);
  EXPECT_EQ(a.GetError(nullptr), ERROR_READ_FAULT);

  ASSERT_TRUE(a.StartLoad("SLOT2"));
  EXPECT_TRUE(a.LoadValue(value));
  EXPECT_TRUE(value.Equals(1));
  EXPECT_FALSE(a.LoadValue(value)); // chunk 7 is no value
  EXPECT_EQ(a.GetError(nullptr), ERROR_READ_FAULT);
  EXPECT_TRUE(a.LoadValue(value));
  EXPECT_TRUE(value.IsNone());
  EXPECT_FALSE(a.LoadValue(value));
  EXPECT_EQ(a.GetError(nullptr), ERROR_CANT_ACCESS_FILE);
}

TEST_F(ArchiveTest, NewSaveReplacesTheOldSlotWhenComplete) {
  Tmp.Write("Saves/SLOT1/SLOT1.whs", Header() + U32s({150, 4, 1}));
  Tmp.Write("Saves/SLOT1/old.pyc", "old");
  Tmp.Write("Saves/SLOT1/sub/inner.txt", "old");
  Tmp.Write("maps/m1.py", "print(1)\n");
  ZArchive a;
  ASSERT_TRUE(a.StartSave("SLOT1"));
  // The old save stays whole until the new one is complete.
  EXPECT_TRUE(Exists(Saves("SLOT1/old.pyc")));
  EXPECT_EQ(SlotText(Saves("SLOT1/SLOT1.whs")), Header() + U32s({150, 4, 1}));
  ASSERT_TRUE(a.SaveValue(Eval("2")));
  ASSERT_TRUE(a.SaveSlotDesc("SLOT1", Eval("'new'")));
  ASSERT_TRUE(a.CopyGameFiles("SLOT1", {"maps\\m1.py"}, 1));
  ASSERT_TRUE(a.FinishSave());
  EXPECT_EQ(SlotText(Saves("SLOT1/SLOT1.whs")), Header() + U32s({150, 4, 2}));
  EXPECT_FALSE(Exists(Saves("SLOT1/old.pyc")));
  EXPECT_FALSE(Exists(Saves("SLOT1/sub")));
  EXPECT_TRUE(Exists(Saves("SLOT1/slot.dsc")));
  EXPECT_TRUE(Exists(Saves("SLOT1/m1.py")));
  EXPECT_FALSE(Exists(Saves("SLOT1/SLOT1.whs.tmp")));
  // The archive keeps its one slot file: no second save on it.
  EXPECT_FALSE(a.StartSave("SLOT2"));
  EXPECT_FALSE(Exists(Saves("SLOT2")));
}

TEST_F(ArchiveTest, UnsafeSlotNamesTouchNothing) {
  Tmp.Write("keep.txt", "user file");
  Tmp.Write("Saves/keep.txt", "saves file");
  Tmp.Write("Saves/SLOT1/SLOT1.whs", Header() + U32s({148, 0}));
  Tmp.Write("maps/m1.py", "x = 1\n");
  const char* names[] = {"", ".", "..", "a/b", "..\\x", "SLOT1/..", "SLOT1\\..", "/tmp", "\\"};
  for (const char* name : names) {
    ZArchive a;
    EXPECT_FALSE(a.StartSave(name)) << name;
    EXPECT_EQ(a.GetError(nullptr), ERROR_INVALID_PARAMETER) << name;
    EXPECT_FALSE(a.StartLoad(name)) << name;
    EXPECT_FALSE(a.SaveSlotDesc(name, Eval("1"))) << name;
    ZPythonObject value;
    EXPECT_EQ(a.LoadSlotDesc(name, value), 0) << name;
    EXPECT_FALSE(a.CopyGameFiles(name, {"maps\\m1.py"}, 1)) << name;
    EXPECT_EQ(a.GetError(nullptr), ERROR_INVALID_PARAMETER) << name;
    EXPECT_FALSE(a.IsSaving());
  }
  EXPECT_EQ(SlotText(User("keep.txt")), "user file");
  EXPECT_EQ(SlotText(Saves("keep.txt")), "saves file");
  EXPECT_TRUE(Exists(Saves("SLOT1/SLOT1.whs")));
  EXPECT_FALSE(Exists(User("m1.py")));
  EXPECT_FALSE(Exists(User("Saves/m1.py")));
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(Tmp.Path())) left.push_back(e.path().string());
  EXPECT_EQ(left.size(), 7u); // keep.txt, maps, maps/m1.py, Saves, Saves/keep.txt, Saves/SLOT1, Saves/SLOT1/SLOT1.whs
  ASSERT_TRUE(RunScript("import gamemodule\n"
                  "a = gamemodule.Archive_CreateNew()\n"
                  "a.CreateInnerData()\n"
                  "for name in ['', '..', 'a/b', '..\\\\x']:\n"
                  "  assert a.SSProc(name) == 0 and a.GetErrorString() == 'The parameter is incorrect.'\n"
                  "  assert a.CopyGameFiles(name, ['maps/m1.py'], 1) == 0\n"
                  "a.DeleteInnerData()\n"));
  EXPECT_EQ(SlotText(User("keep.txt")), "user file");
  EXPECT_TRUE(Exists(Saves("SLOT1/SLOT1.whs")));
}

TEST_F(ArchiveTest, CopyGameFilesBothWays) {
  Tmp.Write("maps/m1.py", "source 1");
  Tmp.Write("maps/m1.pyc", "compiled 1");
  Tmp.Write("maps/m2.py", "source 2");
  Tmp.Write("Saves/SLOT1/.keep", "");
  ZArchive a;
  // A list with one bad name copies nothing at all.
  const char* bad[] = {"..\\evil.py", "maps/../../x.py", "/etc/passwd", "\\x.py", "C:\\x.py", "maps/", "maps/..", ""};
  for (const char* name : bad) {
    EXPECT_FALSE(a.CopyGameFiles("SLOT1", {"maps/m2.py", name}, 1)) << name;
    EXPECT_EQ(a.GetError(nullptr), ERROR_INVALID_PARAMETER);
  }
  EXPECT_FALSE(Exists(Saves("SLOT1/m2.py")));

  // Only the compiled module goes when there is one.
  ASSERT_TRUE(a.CopyGameFiles("SLOT1", {"maps\\m1.py", "maps/m2.py", "maps/missing.py"}, 1));
  EXPECT_FALSE(Exists(Saves("SLOT1/m1.py")));
  EXPECT_EQ(SlotText(Saves("SLOT1/m1.pyc")), "compiled 1");
  EXPECT_EQ(SlotText(Saves("SLOT1/m2.py")), "source 2");
  EXPECT_FALSE(Exists(Saves("SLOT1/m2.pyc")));

  fs::remove_all(User("maps"));
  fs::create_directories(User("maps"));
  ASSERT_TRUE(RunScript("import gamemodule\n"
                  "a = gamemodule.Archive_CreateNew()\n"
                  "a.CreateInnerData()\n"
                  "assert a.CopyGameFiles('SLOT1', ['maps\\\\m1.py', 'maps/m2.py', 5], 0) == 1\n"
                  "assert a.CopyGameFiles('SLOT1', 'not a list', 0) == 1\n"
                  "assert a.CopyGameFiles('SLOT1', ['x'], 'no') == 0\n"
                  "a.DeleteInnerData()\n"));
  EXPECT_FALSE(Exists(User("maps/m1.py")));
  EXPECT_EQ(SlotText(User("maps/m1.pyc")), "compiled 1");
  EXPECT_EQ(SlotText(User("maps/m2.py")), "source 2");
  EXPECT_FALSE(Exists(User("maps/m2.pyc")));
}

TEST_F(ArchiveTest, FolderDeletionDoesNotFollowLinks) {
  WhTempFolder outside;
  outside.Write("precious.txt", "keep me");
  Tmp.Write("Saves/SLOT1/SLOT1.whs", Header() + U32s({148, 0}));
  fs::create_directory_symlink(outside.Path(), Saves("SLOT1/link"));
  fs::create_symlink(outside.File("precious.txt"), Saves("SLOT1/file-link"));
  ZArchive::DeleteFolder((Saves("SLOT1") + "/").c_str(), true);
  EXPECT_FALSE(Exists(Saves("SLOT1")));
  EXPECT_EQ(SlotText(outside.File("precious.txt")), "keep me");
  // A slot folder that is itself a link is not entered.
  fs::create_directory_symlink(outside.Path(), Saves("SLOT2"));
  ZArchive::DeleteFolder((Saves("SLOT2") + "\\").c_str(), true);
  EXPECT_EQ(SlotText(outside.File("precious.txt")), "keep me");
}

// A slot folder that is a link: the save fails, and nothing where it points is
// written or deleted.
TEST_F(ArchiveTest, SaveIntoALinkedSlotFolderFails) {
  WhTempFolder outside;
  outside.Write("precious.txt", "keep me");
  Tmp.Write("maps/m1.py", "x = 1\n");
  fs::create_directories(Saves(""));
  fs::create_directory_symlink(outside.Path(), Saves("SLOT1"));
  {
    ZArchive a;
    EXPECT_FALSE(a.StartSave("SLOT1"));
    EXPECT_EQ(a.GetError(nullptr), ERROR_CANT_ACCESS_FILE);
    EXPECT_FALSE(a.IsSaving());
    EXPECT_FALSE(a.SaveSlotDesc("SLOT1", Eval("'desc'")));
    EXPECT_FALSE(a.CopyGameFiles("SLOT1", {"maps/m1.py"}, 1));
  }
  ASSERT_TRUE(RunScript("import gamemodule\n"
                        "a = gamemodule.Archive_CreateNew()\n"
                        "a.CreateInnerData()\n"
                        "assert a.SSProc('SLOT1') == 0 and a.IsSuccess() == 0\n"
                        "assert a.SavePyObject(1) == 0\n"
                        "assert a.DeleteInnerData() == 1\n"));
  // A slot folder swapped for a link while its save is open.
  {
    ZArchive a;
    ASSERT_TRUE(a.StartSave("SLOT2"));
    ASSERT_TRUE(a.SaveValue(Eval("2")));
    fs::rename(Saves("SLOT2"), Saves("moved"));
    fs::create_directory_symlink(outside.Path(), Saves("SLOT2"));
    EXPECT_FALSE(a.FinishSave());
    EXPECT_EQ(a.GetError(nullptr), ERROR_CANT_ACCESS_FILE);
  }
  std::vector<std::string> there;
  for (const auto& e : fs::directory_iterator(outside.Path())) there.push_back(e.path().filename().string());
  EXPECT_EQ(there, std::vector<std::string>{"precious.txt"});
  EXPECT_EQ(SlotText(outside.File("precious.txt")), "keep me");
}

// A slot name is whole text: one holding a NUL is refused, never taken as the
// slot its first part names.
TEST_F(ArchiveTest, SlotNamesHoldingANulAreRefused) {
  SaveSlot("x", "1", "'desc of x'");
  const Bytes before = SlotText(Saves("x/x.whs"));
  ASSERT_TRUE(RunScript("import gamemodule\n"
                        "a = gamemodule.Archive_CreateNew()\n"
                        "a.CreateInnerData()\n"
                        "assert a.SSProc('x\\x00y') == 0\n"
                        "assert a.SaveSlotDesc('x\\x00y', 'other') == 0\n"
                        "assert a.LoadSlotDesc('x\\x00y') == 0\n"
                        "assert a.SLProc('x\\x00y') == 0\n"
                        "a.DeleteInnerData()\n"));
  EXPECT_EQ(SlotText(Saves("x/x.whs")), before);
  ZArchive b;
  ZPythonObject desc;
  ASSERT_EQ(b.LoadSlotDesc("x", desc), 1);
  EXPECT_TRUE(desc.Equals("desc of x"));
}

// A script object let go without DeleteInnerData still completes its save and
// frees the slot for the next one.
TEST_F(ArchiveTest, ReleasedArchiveFinishesItsSave) {
  ASSERT_TRUE(RunScript("import gamemodule\n"
                        "a = gamemodule.Archive_CreateNew()\n"
                        "a.CreateInnerData()\n"
                        "assert a.SSProc('SLOT1') == 1\n"
                        "assert a.SavePyObject([1, 'two']) == 1\n"
                        "del a\n"));
  EXPECT_TRUE(Exists(Saves("SLOT1/SLOT1.whs")));
  EXPECT_FALSE(Exists(Saves("SLOT1/SLOT1.whs.tmp")));
  ASSERT_TRUE(RunScript("import gamemodule\n"
                        "b = gamemodule.Archive_CreateNew()\n"
                        "b.CreateInnerData()\n"
                        "assert b.SLProc('SLOT1') == 1\n"
                        "assert b.LoadPyObject() == [1, 'two']\n"
                        "b.DeleteInnerData()\n"
                        "c = gamemodule.Archive_CreateNew()\n"
                        "c.CreateInnerData()\n"
                        "assert c.SSProc('SLOT1') == 1, c.GetErrorString()\n"
                        "assert c.SavePyObject(3) == 1\n"
                        "c = None\n"
                        "d = gamemodule.Archive_CreateNew()\n"
                        "d.CreateInnerData()\n"
                        "assert d.SLProc('SLOT1') == 1\n"
                        "assert d.LoadPyObject() == 3\n"
                        "del d\n"));
}

// A script run from inside the archive's own reading or writing (a dictionary
// key's __hash__, a collection's callback) deletes or recreates the archive:
// the object is unbound (or bound anew) at once, the save completes there, and
// the call that was running finishes on memory that stays until it returns.
TEST_F(ArchiveTest, AnArchiveDeletedFromInsideItsOwnCallsLeavesThemWhole) {
  ASSERT_TRUE(RunScript("import gamemodule, gc\n"
                        "act = None\n"
                        "def fire():\n"
                        "    global act\n"
                        "    f, act = act, None\n"
                        "    if f: f()\n"
                        "class Key(str):\n"
                        "    def __hash__(self):\n"
                        "        fire()\n"
                        "        return str.__hash__(self)\n"
                        "def collected(phase, info):\n"
                        "    if phase == 'start': fire()\n"
                        "def saving():\n"
                        "    a = gamemodule.Archive_CreateNew()\n"
                        "    a.CreateInnerData()\n"
                        "    assert a.SSProc('SLOT1') == 1\n"
                        "    return a\n"
                        "value = {Key('k'): [1, 2], 'z': [[3.5, 'x']] * 50}\n"));
  struct Case {
    const char* Name;
    const char* Run; // leaves the archive in "a"
    const char* After; // holds afterwards
  };
  const Case cases[] = {
      {"SavePyObject, deleted", "a = saving()\nact = a.DeleteInnerData\nr = a.SavePyObject(value)\n",
       "act is None and a.IsSuccess() == 0 and a.SavePyObject(1) == 0"},
      {"SavePyObject, recreated", "a = saving()\nact = a.CreateInnerData\nr = a.SavePyObject(value)\n",
       "act is None and a.SavePyObject(1) == 0 and a.SSProc('SLOT2') == 1 and a.DeleteInnerData() == 1"},
      {"SaveSlotDesc, deleted",
       "a = gamemodule.Archive_CreateNew()\na.CreateInnerData()\nact = a.DeleteInnerData\nr = a.SaveSlotDesc('SLOT1', value)\n",
       "act is None and a.IsSuccess() == 0"},
      {"LoadPyObject, deleted by a collection",
       "a = saving()\nassert a.SavePyObject(value) == 1 and a.DeleteInnerData() == 1\n"
       "a.CreateInnerData()\nassert a.SLProc('SLOT1') == 1\n"
       "load = a.LoadPyObject\ndelete = a.DeleteInnerData\n"
       // counts start from nothing, so the first collection comes inside the load
       "gc.collect()\ngc.callbacks.append(collected)\ngc.set_threshold(1)\n"
       "act = delete\nr = load()\n"
       "gc.set_threshold(700, 10, 10)\ngc.callbacks.remove(collected)\n",
       // read whole on the archive that stayed, though the object was unbound inside the read
       "act is None and r == {'k': [1, 2], 'z': [[3.5, 'x']] * 50} and a.IsSuccess() == 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(RunScript(c.Run));
    EXPECT_EQ(Eval(c.After).AsInt(), 1);
    // The save was completed by the deletion: the slot takes a new one at once.
    EXPECT_EQ(Eval("[b.CreateInnerData(), b.SSProc('SLOT1'), b.DeleteInnerData()] == [1, 1, 1] "
                   "if (b := gamemodule.Archive_CreateNew()) else 0").AsInt(), 1);
    ASSERT_TRUE(RunScript("a = None\n"));
  }
}

// An archive deleted by a key's __hash__ while SavePyObject writes that value
// into the slot file: the value is cut off there, so the save is abandoned and
// the slot's old save stays whole; every call involved answers failure.
TEST_F(ArchiveTest, AnArchiveDeletedInsideAValueBeingSavedKeepsTheOldSave) {
  ASSERT_TRUE(RunScript("import gamemodule\n"
                        "act = None\n"
                        "class Key(str):\n"
                        "    def __hash__(self):\n"
                        "        global act\n"
                        "        f, act = act, None\n"
                        "        if f: answers.append(f())\n"
                        "        return str.__hash__(self)\n"
                        "answers = []\n"
                        "old = gamemodule.Archive_CreateNew()\n"
                        "old.CreateInnerData()\n"
                        "assert old.SSProc('SLOT1') == 1 and old.SavePyObject(['old', 1]) == 1\n"
                        "assert old.DeleteInnerData() == 1\n"
                        "a = gamemodule.Archive_CreateNew()\n"
                        "a.CreateInnerData()\n"
                        "assert a.SSProc('SLOT1') == 1 and a.SavePyObject('first') == 1\n"
                        "value = ['before', {'z': list(range(50)), Key('k'): [2] * 50}]\n"
                        "act = a.DeleteInnerData\n"
                        "answers.append(a.SavePyObject(value))\n"
                        "b = gamemodule.Archive_CreateNew()\n"
                        "b.CreateInnerData()\n"
                        "assert b.SLProc('SLOT1') == 1\n"
                        "loaded = [b.LoadPyObject(), b.LoadPyObject()]\n"
                        "b.DeleteInnerData()\n"));
  EXPECT_EQ(Eval("answers == [0, 0]").AsInt(), 1) << "the deletion and the cut save both answer failure: " << Repr(Eval("answers"));
  EXPECT_EQ(Eval("loaded == [['old', 1], None]").AsInt(), 1) << "the old save reads back whole, and nothing more: " << Repr(Eval("loaded"));
  ASSERT_TRUE(RunScript("a = b = old = act = None\n"));
}

// A value call made on an archive from inside one of its own values (a dict
// key's __hash__, a collection's callback) fails with 1920 and touches nothing:
// the outer value reads back exactly as given, with nothing stray beside it.
TEST_F(ArchiveTest, ValueCallFromInsideAValueOfTheSameArchiveFails) {
  ASSERT_TRUE(RunScript("import gamemodule, gc\n"
                        "act = None\n"
                        "inner = None\n"
                        "def fire():\n"
                        "    global act, inner\n"
                        "    f, act = act, None\n"
                        "    if f: inner = [f(), a.IsSuccess(), a.GetErrorString()]\n"
                        "class Key(str):\n"
                        "    def __hash__(self):\n"
                        "        fire()\n"
                        "        return str.__hash__(self)\n"
                        "def collected(phase, info):\n"
                        "    if phase == 'start': fire()\n"
                        "value = {Key('k'): [1, 2], 'z': [[3.5, 'x']] * 20}\n"
                        "plain = {'k': [1, 2], 'z': [[3.5, 'x']] * 20}\n"
                        "refused = [0, 0, 'The file cannot be accessed by the system.']\n"
                        "def archive():\n"
                        "    a = gamemodule.Archive_CreateNew()\n"
                        "    a.CreateInnerData()\n"
                        "    return a\n"));
  struct Case {
    const char* Name;
    const char* Run;   // leaves the inner call's answer in "inner"
    const char* After; // holds afterwards
  };
  const Case cases[] = {
      {"SavePyObject inside SavePyObject",
       "a = archive()\nassert a.SSProc('SLOT1') == 1\n"
       "act = lambda: a.SavePyObject('stray')\n"
       "assert a.SavePyObject(value) == 1 and a.IsSuccess() == 1\n"
       "assert a.SavePyObject('after') == 1 and a.DeleteInnerData() == 1\n"
       "a = archive()\nassert a.SLProc('SLOT1') == 1\n",
       "inner == refused and a.LoadPyObject() == plain and a.LoadPyObject() == 'after' and "
       "a.LoadPyObject() is None and a.IsSuccess() == 0"},
      {"SaveSlotDesc inside SaveSlotDesc",
       "a = archive()\nact = lambda: a.SaveSlotDesc('SLOT1', 'stray')\n"
       "assert a.SaveSlotDesc('SLOT1', value) == 1 and a.IsSuccess() == 1\n",
       "inner == refused and a.LoadSlotDesc('SLOT1') == plain"},
      {"LoadPyObject inside LoadPyObject, from a collection",
       "a = archive()\nassert a.SSProc('SLOT1') == 1 and a.SavePyObject(plain) == 1 and a.SavePyObject('next') == 1\n"
       "assert a.DeleteInnerData() == 1\n"
       "a = archive()\nassert a.SLProc('SLOT1') == 1\n"
       "load = a.LoadPyObject\nact = lambda: load()\n"
       // counts start from nothing, so the first collection comes inside the load
       "gc.collect()\ngc.callbacks.append(collected)\ngc.set_threshold(1)\n"
       "r = load()\n"
       "gc.set_threshold(700, 10, 10)\ngc.callbacks.remove(collected)\n",
       "inner == [None, 0, refused[2]] and r == plain and a.LoadPyObject() == 'next'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(RunScript(c.Run));
    EXPECT_EQ(Eval(c.After).AsInt(), 1) << Repr(Eval("inner"));
    ASSERT_TRUE(RunScript("act = inner = None\na.DeleteInnerData()\na = None\n"));
  }
}

// A save whose writes fail halfway (here: a file-size limit in a child process)
// reports failure and keeps the previous save.
TEST_F(ArchiveTest, InterruptedSaveKeepsThePreviousOne) {
  SaveSlot("SLOT1", "'old save'", "'old desc'");
  const std::string oldSlot = SlotText(Saves("SLOT1/SLOT1.whs"));
  const std::string oldDesc = SlotText(Saves("SLOT1/slot.dsc"));
  ASSERT_FALSE(oldSlot.empty());

  for (int variant = 0; variant < 2; ++variant) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit limit{65536, 65536};
      ::signal(SIGXFSZ, SIG_IGN);
      ::setrlimit(RLIMIT_FSIZE, &limit);
      const ZPythonObject big = Eval("'z' * 1000000");
      ZArchive a;
      bool failed;
      if (variant == 0) {
        if (!a.StartSave("SLOT1")) ::_exit(2);
        const bool saved = a.SaveValue(big);
        failed = !a.FinishSave() || !saved;
      } else {
        failed = !a.SaveSlotDesc("SLOT1", big);
      }
      ::_exit(failed && a.GetError(nullptr) == ERROR_DISK_FULL ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "variant " << variant;
    EXPECT_EQ(SlotText(Saves("SLOT1/SLOT1.whs")), oldSlot);
    EXPECT_EQ(SlotText(Saves("SLOT1/slot.dsc")), oldDesc);
    EXPECT_FALSE(Exists(Saves("SLOT1/SLOT1.whs.tmp")));
    EXPECT_FALSE(Exists(Saves("SLOT1/slot.dsc.tmp")));
  }
  ZArchive reader;
  ASSERT_TRUE(reader.StartLoad("SLOT1"));
  ZPythonObject value;
  ASSERT_TRUE(reader.LoadValue(value));
  EXPECT_TRUE(value.Equals("old save"));
}

TEST_F(ArchiveTest, ConcurrentSaveOfOneSlotIsRefused) {
  ZArchive a, b;
  ASSERT_TRUE(a.StartSave("SLOT1"));
  EXPECT_FALSE(b.StartSave("SLOT1"));
  EXPECT_EQ(b.GetError(nullptr), ERROR_CANT_ACCESS_FILE);
  ASSERT_TRUE(a.FinishSave());
  EXPECT_TRUE(b.StartSave("SLOT1"));
}

namespace {

// Every entry of a folder with its bytes (folders as "<folder>").
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::directory_iterator(folder))
    entries[e.path().filename().string()] = e.is_directory() ? "<folder>" : WhTempFolder::Read(e.path().string());
  return entries;
}

// The first value of a slot as its repr ("" when it does not load).
std::string LoadedValue(const char* slot) {
  ZArchive a;
  ZPythonObject value;
  if (!a.StartLoad(slot) || !a.LoadValue(value)) return "";
  return Repr(value);
}

} // namespace

// A value that cannot be stored whole (a key that would not read back, nesting
// past the limit) fails its call with the assertion and "The parameter is
// incorrect.", and nothing of it goes live: a save holding it fails whole
// (DeleteInnerData answers 0), and a description written outside a save keeps
// the old one. A description written whole again makes the save whole.
TEST_F(ArchiveTest, AValueCutOfAPartGoesLiveNowhere) {
  struct Case {
    const char* Name;
    const char* Script; // run with a = an Archive on the user folder; ends with ok = what DeleteInnerData answered as expected
    const char* Value;  // the slot's first value afterwards
    const char* Desc;   // and its description
  } cases[] = {
      {"a slot value with a tuple key",
       "assert a.SSProc('SLOT1') == 1\n"
       "assert a.SavePyObject({'gen': 2, (1, 2): 'x'}) == 0\n"
       "assert a.IsSuccess() == 0 and a.GetErrorString() == 'The parameter is incorrect.'\n"
       "assert a.SavePyObject(7) == 1 and a.SaveSlotDesc('SLOT1', 'new desc') == 1\n"
       "ok = a.DeleteInnerData() == 0\n",
       "'old save'", "old desc"},
      {"a slot value nested too deep",
       "assert a.SSProc('SLOT1') == 1\n"
       "assert a.SavePyObject(deep) == 0 and a.IsSuccess() == 0\n"
       "assert a.SaveSlotDesc('SLOT1', 'new desc') == 1\n"
       "ok = a.DeleteInnerData() == 0\n",
       "'old save'", "old desc"},
      {"a description with a tuple key during a save",
       "assert a.SSProc('SLOT1') == 1 and a.SavePyObject('new save') == 1\n"
       "assert a.SaveSlotDesc('SLOT1', {'gen': 2, (1, 2): 'x'}) == 0 and a.IsSuccess() == 0\n"
       "ok = a.DeleteInnerData() == 0\n",
       "'old save'", "old desc"},
      {"a cut description written again whole",
       "assert a.SSProc('SLOT1') == 1 and a.SavePyObject('new save') == 1\n"
       "assert a.SaveSlotDesc('SLOT1', deep) == 0\n"
       "assert a.SaveSlotDesc('SLOT1', 'new desc') == 1\n"
       "ok = a.DeleteInnerData() == 1\n",
       "'new save'", "new desc"},
      {"descriptions outside a save",
       "assert a.SaveSlotDesc('SLOT1', {'gen': 2, (1, 2): 'x'}) == 0 and a.IsSuccess() == 0\n"
       "assert a.SaveSlotDesc('SLOT1', deep) == 0 and a.GetErrorString() == 'The parameter is incorrect.'\n"
       "ok = a.DeleteInnerData() == 1\n",
       "'old save'", "old desc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Tmp.File("Saves"));
    SaveSlot("SLOT1", "'old save'", "'old desc'");
    const auto before = Snapshot(Saves("SLOT1"));
    const int asserts = ZAssertionCount();
    ASSERT_TRUE(RunScript(std::string("import gamemodule\n"
                                      "deep = []\nd = deep\nfor i in range(300):\n  d.append([])\n  d = d[0]\n"
                                      "a = gamemodule.Archive_CreateNew()\n"
                                      "a.CreateInnerData()\n") +
                          c.Script + "assert ok\n"));
    EXPECT_GT(ZAssertionCount(), asserts);
    EXPECT_NE(WhLastMessageBox().Text.find("Function: ZArchive::SavePythonObject\n\nExpression: FALSE\n"), std::string::npos);
    EXPECT_EQ(LoadedValue("SLOT1"), c.Value);
    ZArchive reader;
    ZPythonObject desc;
    ASSERT_EQ(reader.LoadSlotDesc("SLOT1", desc), 1);
    EXPECT_TRUE(desc.Equals(c.Desc)) << Repr(desc);
    if (std::string(c.Value) == "'old save'") EXPECT_EQ(Snapshot(Saves("SLOT1")), before);
    EXPECT_EQ(Snapshot(Tmp.File("Saves")).size(), 1u); // nothing left beside the slot
  }
}

// A slot file cut short fails its load where it was cut; the values before the cut load.
TEST_F(ArchiveTest, ASlotFileCutShortFailsWhereItWasCut) {
  ASSERT_TRUE(RunScript("import gamemodule\n"
                        "a = gamemodule.Archive_CreateNew()\n"
                        "a.CreateInnerData()\n"
                        "assert a.SSProc('SLOT1') == 1\n"
                        "assert a.SavePyObject(5) == 1 and a.SavePyObject([1, 2, 3]) == 1 and a.SavePyObject(7) == 1\n"
                        "assert a.DeleteInnerData() == 1\n"));
  // Cut after the list's second element: the list is no value of the save.
  const std::string slot = Saves("SLOT1/SLOT1.whs");
  const Bytes whole = SlotText(slot);
  ASSERT_GT(whole.size(), 24u);
  fs::resize_file(slot, whole.size() - 24);
  ASSERT_TRUE(RunScript("c = gamemodule.Archive_CreateNew()\n"
                        "c.CreateInnerData()\n"
                        "assert c.SLProc('SLOT1') == 1\n"
                        "assert c.LoadPyObject() == 5 and c.IsSuccess() == 1\n"
                        "assert c.LoadPyObject() is None and c.IsSuccess() == 0\n"
                        "c.DeleteInnerData()\n"));
}

// A slot is one slot whatever the case of its name, its folder or its file: each
// save replaces the one before, and its clean-up deletes nothing of the new save.
TEST_F(ArchiveTest, SlotNamesDifferingOnlyInCaseAreOneSlot) {
  struct Case {
    const char* Name;
    const char* OldFolder; // the old save made by hand as <folder>/<file>, else by a save of "SLOT1"
    const char* OldFile;
    const char* Slot;      // the slot the new save names
  } cases[] = {
      {"saved as SLOT1, then as slot1", nullptr, nullptr, "slot1"},
      {"a folder SLOT1 holding slot1.whs", "SLOT1", "slot1.whs", "SLOT1"},
      {"a folder slot1", "slot1", "slot1.whs", "SLOT1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Tmp.File("Saves"));
    fs::remove_all(User("maps"));
    Tmp.Write("maps/m1.py", "old map");
    if (c.OldFolder == nullptr) {
      ZArchive a;
      ASSERT_TRUE(a.StartSave("SLOT1"));
      ASSERT_TRUE(a.SaveValue(Eval("'old'")));
      ASSERT_TRUE(a.CopyGameFiles("SLOT1", {"maps/m1.py"}, 1));
      ASSERT_TRUE(a.FinishSave());
    } else {
      Tmp.Write(std::string("Saves/") + c.OldFolder + "/" + c.OldFile, Encode({Eval("'old'")}));
      Tmp.Write(std::string("Saves/") + c.OldFolder + "/m1.py", "old map");
    }
    Tmp.Write("maps/m1.py", "new map");
    {
      ZArchive a;
      ASSERT_TRUE(a.StartSave(c.Slot));
      ASSERT_TRUE(a.SaveValue(Eval("'new'")));
      ASSERT_TRUE(a.SaveSlotDesc(c.Slot, Eval("'new desc'")));
      ASSERT_TRUE(a.CopyGameFiles(c.Slot, {"MAPS/M1.py"}, 1)); // the game file named in another case too
      ASSERT_TRUE(a.FinishSave());
    }
    ASSERT_EQ(Snapshot(Tmp.File("Saves")).size(), 1u);
    const std::string folder = Tmp.File("Saves/" + Snapshot(Tmp.File("Saves")).begin()->first);
    const auto entries = Snapshot(folder);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries.count("m1.py"), 1u);
    EXPECT_EQ(entries.at("m1.py"), "new map");
    for (const char* slot : {"SLOT1", "slot1"}) {
      EXPECT_EQ(LoadedValue(slot), "'new'") << slot;
      ZArchive reader;
      ZPythonObject desc;
      EXPECT_EQ(reader.LoadSlotDesc(slot, desc), 1);
      EXPECT_TRUE(desc.Equals("new desc"));
    }
  }
}

// A save that fails part way (a file-size limit in a child process stands for a
// full disk) keeps the old save whole: its slot file and the game files saved
// with it; the new save's copies wait beside them until it completes.
TEST_F(ArchiveTest, FailedSaveKeepsTheGameFilesOfTheOldSave) {
  Tmp.Write("maps/m1.py", "old map");
  {
    ZArchive a;
    ASSERT_TRUE(a.StartSave("SLOT1"));
    ASSERT_TRUE(a.SaveValue(Eval("'old save'")));
    ASSERT_TRUE(a.SaveSlotDesc("SLOT1", Eval("'old desc'")));
    ASSERT_TRUE(a.CopyGameFiles("SLOT1", {"maps/m1.py"}, 1));
    ASSERT_TRUE(a.FinishSave());
  }
  const auto before = Snapshot(Saves("SLOT1"));
  ASSERT_EQ(before.size(), 3u);
  struct Case {
    const char* Name;
    const char* Value; // what the new save holds
    std::size_t MapSize; // the new game file's size
  } cases[] = {
      {"the slot file does not fit", "'z' * 1000000", 10},
      {"a game file does not fit", "'small'", 1000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Tmp.Write("maps/m1.py", std::string(c.MapSize, 'n'));
    const ZPythonObject value = Eval(c.Value);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      WhFileSizeLimit disk(65536);
      ZArchive a;
      if (!a.StartSave("SLOT1")) ::_exit(2);
      // A game file that cannot be copied answers so at once.
      const bool copied = a.CopyGameFiles("SLOT1", {"maps/m1.py"}, 1);
      if (copied != (c.MapSize < 65536) || (!copied && a.GetError(nullptr) != ERROR_DISK_FULL)) ::_exit(5);
      // Until the save completes, the slot's game file is the old save's.
      if (WhTempFolder::Read(Saves("SLOT1/m1.py")) != "old map") ::_exit(3);
      a.SaveValue(value);
      const bool finished = a.FinishSave();
      ::_exit(!finished && a.GetError(nullptr) == ERROR_DISK_FULL ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Snapshot(Saves("SLOT1")), before); // nothing replaced, nothing left beside it
  }
  EXPECT_EQ(LoadedValue("SLOT1"), "'old save'");
}

// A save whose description cannot be written (a file-size limit in a child process
// stands for a full disk) does not go live: DeleteInnerData answers 0 and the old
// save keeps its old description. A description written again whole before the
// end makes the save whole again.
TEST_F(ArchiveTest, SaveWhoseDescriptionFailsDoesNotGoLive) {
  SaveSlot("SLOT1", "'old save'", "'old desc'");
  struct Case {
    const char* Name;
    const char* Script; // run in the child under the limit; must end with ok = True
    const char* Value;  // the slot's value afterwards
    const char* Desc;   // and its description
  } cases[] = {
      {"the description does not fit",
       "assert a.SaveSlotDesc('SLOT1', 'd' * 1000000) == 0 and a.IsSuccess() == 0\n"
       "ok = a.DeleteInnerData() == 0\n",
       "'old save'", "old desc"},
      {"written again whole",
       "assert a.SaveSlotDesc('slot1', 'd' * 1000000) == 0\n"
       "assert a.SaveSlotDesc('SLOT1', 'new desc') == 1\n"
       "ok = a.DeleteInnerData() == 1\n",
       "'new save'", "new desc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string script = std::string("import gamemodule\n"
                                           "a = gamemodule.Archive_CreateNew()\n"
                                           "a.CreateInnerData()\n"
                                           "assert a.SSProc('SLOT1') == 1 and a.SavePyObject('new save') == 1\n") +
                               c.Script;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      WhFileSizeLimit disk(65536);
      const bool ran = PyRun_SimpleString(script.c_str()) == 0;
      const ZPythonObject ok = ZPythonObject(PyDict_GetItemString(PyModule_GetDict(PyImport_AddModule("__main__")), "ok"));
      ::_exit(ran && ok.GetObject() == Py_True ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(LoadedValue("SLOT1"), c.Value);
    ZArchive reader;
    ZPythonObject desc;
    EXPECT_EQ(reader.LoadSlotDesc("SLOT1", desc), 1);
    EXPECT_TRUE(desc.Equals(c.Desc)) << Repr(desc);
    std::size_t beside = 0;
    for (const auto& e : fs::directory_iterator(Tmp.File("Saves"))) beside += e.path().filename() != "SLOT1";
    EXPECT_EQ(beside, 0u); // no save left half made
  }
}

// A save whose swap into the slot cannot be flushed to the disk fails, and the
// old save keeps the slot: here a saves folder that may be written into but not
// opened, met by a child process that owns it (the test's root drops to another user).
TEST_F(ArchiveTest, SaveWhoseFolderCannotBeFlushedFails) {
  SaveSlot("SLOT1", "'old save'", "'old desc'");
  const auto before = Snapshot(Saves("SLOT1"));
  const ZPythonObject value = Eval("'new save'");
  const ZPythonObject desc = Eval("'new desc'");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const uid_t nobody = 65534;
    if (::geteuid() == 0) {
      if (::chmod(Tmp.Path().c_str(), 0711) != 0) ::_exit(2);
      for (const auto& e : fs::recursive_directory_iterator(Saves(""))) ::lchown(e.path().c_str(), nobody, nobody);
      if (::chown(Saves("").c_str(), nobody, nobody) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(2);
    }
    if (::chmod(Saves("").c_str(), 0300) != 0) ::_exit(3);
    ZArchive a;
    if (!a.StartSave("SLOT1") || !a.SaveValue(value) || !a.SaveSlotDesc("SLOT1", desc)) ::_exit(4);
    ::_exit(a.FinishSave() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::chmod(Saves("").c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Snapshot(Saves("SLOT1")), before);
  EXPECT_EQ(Snapshot(Tmp.File("Saves")).size(), 1u); // nothing left beside the slot
  EXPECT_EQ(LoadedValue("SLOT1"), "'old save'");
}

// Only the engine's own leftovers are swept. Slots and game files whose names
// merely look like new files being written (older shapes included) stay however
// old they are, through a save's clean-up and the start-up sweep; a stale save
// folder of the engine's own still goes, and names of the engine's shape are
// refused, so no slot or game file is ever taken for one.
TEST_F(ArchiveTest, OnlyTheEnginesOwnLeftoversAreSwept) {
  const std::time_t old = std::time(nullptr) - WhFileReplacement::StaleAge - 60;
  const utimbuf times{old, old};
  const char* slots[] = {".keep.abcdefgh.tmp", ".keep.4000000-abcdefgh.tmp"};
  for (const char* slot : slots) SaveSlot(slot, "'kept'", "'kept desc'");
  Tmp.Write("gf/.notes.abcdefgh.tmp", "notes");
  {
    ZArchive a;
    ASSERT_TRUE(a.StartSave("SLOT1"));
    ASSERT_TRUE(a.SaveValue(Eval("1")));
    ASSERT_TRUE(a.CopyGameFiles("SLOT1", {"gf/.notes.abcdefgh.tmp"}, 1));
    ASSERT_TRUE(a.FinishSave());
  }
  const std::string engines = Saves(WhNewTemporaryName("SLOT2")); // a save a killed game of this id left
  fs::create_directories(engines);
  for (const std::string& path : {Saves(slots[0]), Saves(slots[1]), User("gf/.notes.abcdefgh.tmp"), Saves("SLOT1/.notes.abcdefgh.tmp"), engines})
    ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
  SaveSlot("SLOT3", "3", "'three'"); // its start clears what killed games left in the saves folder
  WhSweepLeftBehind(Tmp.Path(), 4);
  EXPECT_FALSE(Exists(engines));
  for (const char* slot : slots) EXPECT_EQ(LoadedValue(slot), "'kept'") << slot;
  EXPECT_EQ(SlotText(User("gf/.notes.abcdefgh.tmp")), "notes");
  EXPECT_EQ(SlotText(Saves("SLOT1/.notes.abcdefgh.tmp")), "notes");

  const std::string marked = WhNewTemporaryName("SLOT4");
  ZArchive a;
  EXPECT_FALSE(a.StartSave(marked.c_str()));
  EXPECT_EQ(a.GetError(nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(a.SaveSlotDesc(marked.c_str(), Eval("1")));
  EXPECT_FALSE(Exists(Saves(marked)));
  const std::string markedFile = "gf/" + WhNewTemporaryName("m.py");
  Tmp.Write(markedFile, "x");
  EXPECT_FALSE(a.CopyGameFiles("SLOT1", {markedFile}, 1));
  EXPECT_EQ(a.GetError(nullptr), ERROR_INVALID_PARAMETER);
}

// Links planted where a writer might put its new files are never written through;
// whatever stood in the old slot goes with it (another writer's new file there
// then fails to take its place, and that writer fails cleanly).
TEST_F(ArchiveTest, LinksPlantedBesideTheSlotAreNeverWrittenThrough) {
  const std::string victim = Tmp.Write("outside/victim.bin", "precious");
  fs::create_directories(Saves("SLOT1"));
  for (const char* planted : {"SLOT1.whs.tmp", "slot.dsc.tmp", "SLOT1.whs.part"}) fs::create_symlink(victim, Saves(std::string("SLOT1/") + planted));
  const std::string stale = Tmp.Write("Saves/SLOT1/.m1.py.k3v9x0aa.tmp", "left by a killed game");
  const std::time_t old = std::time(nullptr) - WhFileReplacement::StaleAge - 60;
  const utimbuf times{old, old};
  ASSERT_EQ(::utime(stale.c_str(), &times), 0);
  Tmp.Write("Saves/SLOT1/.m1.py.0000zzzz.tmp", "another game's, being written");
  SaveSlot("SLOT1", "'saved'", "'desc'");
  EXPECT_EQ(WhTempFolder::Read(victim), "precious");
  EXPECT_EQ(LoadedValue("SLOT1"), "'saved'");
  const auto entries = Snapshot(Saves("SLOT1"));
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries.count(".m1.py.0000zzzz.tmp"), 0u);
}

// Two games of one user save one slot at once (a second process): neither writes
// into the other's file; each answers success and the slot holds one whole save,
// that of the game that finished last.
TEST_F(ArchiveTest, TwoGamesSavingOneSlotDoNotMixTheirBytes) {
  const ZPythonObject first = Eval("['A' * 5000] * 20");
  const ZPythonObject second = Eval("{'after': 'A' * 3000}");
  const ZPythonObject other = Eval("'B' * 200000");
  int go[2], done[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The other game: a process of its own.
    char byte = 0;
    if (::read(go[0], &byte, 1) != 1) ::_exit(2);
    ZArchive b;
    const bool ok = b.StartSave("slot1") && b.SaveValue(other) && b.SaveSlotDesc("slot1", other) && b.FinishSave();
    byte = ok ? 'y' : 'n';
    ::_exit(::write(done[1], &byte, 1) == 1 ? 0 : 2);
  }
  ZArchive a;
  ASSERT_TRUE(a.StartSave("SLOT1"));
  ASSERT_TRUE(a.SaveValue(first));
  char byte = 'g';
  ASSERT_EQ(::write(go[1], &byte, 1), 1);
  ASSERT_EQ(::read(done[0], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  for (int fd : {go[0], go[1], done[0], done[1]}) ::close(fd);
  EXPECT_EQ(byte, 'y');
  EXPECT_TRUE(LoadedValue("SLOT1") == Repr(other)); // the other game's save, whole
  ASSERT_TRUE(a.SaveValue(second));
  ASSERT_TRUE(a.FinishSave());
  ZArchive reader;
  ZPythonObject value;
  ASSERT_TRUE(reader.StartLoad("SLOT1"));
  ASSERT_TRUE(reader.LoadValue(value));
  EXPECT_TRUE(Repr(value) == Repr(first));
  ASSERT_TRUE(reader.LoadValue(value));
  EXPECT_TRUE(Repr(value) == Repr(second));
  EXPECT_FALSE(reader.LoadValue(value));
  const auto entries = Snapshot(Saves("SLOT1"));
  EXPECT_EQ(entries.size(), 1u); // the other game's description belonged to its save, which this one replaced
}

TEST(ZArchiveNames, FileNameAndExtension) {
  EXPECT_STREQ(ZArchive::GetFileName("maps\\m1.py"), "m1.py");
  EXPECT_STREQ(ZArchive::GetFileName("a/b\\c"), "c");
  EXPECT_STREQ(ZArchive::GetFileName("plain"), "plain");
  EXPECT_STREQ(ZArchive::GetExtension("maps\\m1.py"), "py");
  EXPECT_STREQ(ZArchive::GetExtension("a.tar.gz"), "gz");
  EXPECT_EQ(ZArchive::GetExtension("noext"), nullptr);
}

TEST(ShowErrorBox, Caption) {
  WhSetMessageBoxBatch(true);
  EXPECT_EQ(ShowErrorBox("Sound init failure", MB_OK | MB_ICONHAND), IDOK);
  const WhMessageBoxRecord box = WhLastMessageBox();
  EXPECT_EQ(box.Caption, "Wyrm Harbour: Nine Ashen Gates");
  EXPECT_EQ(box.Text, "Sound init failure");
  EXPECT_EQ(box.Style, MB_OK | MB_ICONHAND);
  EXPECT_EQ(box.Owner, nullptr); // no main window here
}

namespace {

// The pipe a killed save's child reports its steps over.
int g_StepPipe = -1;
ZArchive::FinishStep g_StopAt;
int g_StopAfter = 0; // how many times the step is passed before the child stops there

// In the child: at the chosen step, tells the parent and waits to be killed.
void StopAtStep(ZArchive::FinishStep step) {
  if (step != g_StopAt || g_StopAfter-- > 0) return;
  const char byte = 's';
  if (::write(g_StepPipe, &byte, 1) != 1) ::_exit(3);
  for (;;) ::pause();
}

// Runs work in a child that is killed at the step's after-th passing; true when
// it stopped there and was killed.
bool KilledAtStep(ZArchive::FinishStep step, int after, const std::function<void()>& work) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    g_StepPipe = pipeFds[1];
    g_StopAt = step;
    g_StopAfter = after;
    ZArchive::SetFinishStepHook(&StopAtStep);
    work();
    ::_exit(4); // the step was never reached
  }
  ::close(pipeFds[1]);
  char byte = 0;
  const bool stopped = ::read(pipeFds[0], &byte, 1) == 1;
  ::close(pipeFds[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  return ::waitpid(child, &status, 0) == child && stopped && WIFSIGNALED(status);
}

} // namespace

namespace {

int g_WaitSign = -1;
int g_WaitGo = -1;
ZArchive::FinishStep g_WaitAt;

// In the child: at the chosen step, tells the parent and waits for its word.
void WaitAtStep(ZArchive::FinishStep step) {
  if (step != g_WaitAt) return;
  char byte = 's';
  if (::write(g_WaitSign, &byte, 1) != 1 || ::read(g_WaitGo, &byte, 1) != 1) ::_exit(3);
}

// True once a process waits for an flock on the folder (as /proc/locks shows it,
// by the folder's inode).
bool SomeoneWaitsForALockOn(const std::string& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return false;
  std::ifstream locks("/proc/locks");
  const std::string inode = ":" + std::to_string(static_cast<unsigned long long>(st.st_ino)) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find("-> FLOCK") != std::string::npos && line.find(inode) != std::string::npos) return true;
  return false;
}

// Waits until a process waits for an flock on the folder, or other ends (true, status set).
bool EndsBeforeWaitingForALockOn(const std::string& folder, pid_t other, int& status) {
  while (!SomeoneWaitsForALockOn(folder)) {
    const pid_t r = ::waitpid(other, &status, WNOHANG);
    if (r == other || r < 0) return true;
    ::sched_yield();
  }
  return false;
}

} // namespace

// Two games starting one new slot at once, named in two cases, make one slot: the
// second game, starting while the first has looked the slot up but not yet made
// it, finds the first's folder.
TEST_F(ArchiveTest, TwoGamesStartingOneNewSlotInTwoCasesMakeOneSlot) {
  if (!std::ifstream("/proc/locks")) GTEST_SKIP() << "no /proc/locks to see a game wait for another";
  fs::create_directories(Saves(""));
  int sign[2], go[2];
  ASSERT_EQ(::pipe(sign), 0);
  ASSERT_EQ(::pipe(go), 0);
  const auto save = [](const char* slot) {
    ZArchive a;
    const bool ok = a.StartSave(slot) && a.SaveValue(ZPythonObject(slot)) && a.SaveSlotDesc(slot, ZPythonObject(slot)) && a.FinishSave();
    ::_exit(ok ? 0 : 1);
  };
  const pid_t first = ::fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    g_WaitSign = sign[1];
    g_WaitGo = go[0];
    g_WaitAt = ZArchive::FinishStep::SlotFolderNamed;
    ZArchive::SetFinishStepHook(&WaitAtStep);
    save("SLOT5");
  }
  char byte = 0;
  ASSERT_EQ(::read(sign[0], &byte, 1), 1);
  const pid_t second = ::fork();
  ASSERT_GE(second, 0);
  if (second == 0) save("slot5");
  // The second game either finishes or waits for the first: either way the first goes on then.
  int status = 0;
  const bool secondDone = EndsBeforeWaitingForALockOn(Saves(""), second, status);
  ASSERT_EQ(::write(go[1], &byte, 1), 1);
  int firstStatus = 0;
  ASSERT_EQ(::waitpid(first, &firstStatus, 0), first);
  if (!secondDone) {
    ASSERT_EQ(::waitpid(second, &status, 0), second);
  }
  for (int fd : {sign[0], sign[1], go[0], go[1]}) ::close(fd);
  ASSERT_TRUE(WIFEXITED(firstStatus) && WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(firstStatus), 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const auto slots = Snapshot(Tmp.File("Saves"));
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots.begin()->first, "SLOT5");
  const std::string value = LoadedValue("slot5");
  EXPECT_TRUE(value == "'SLOT5'" || value == "'slot5'") << value;
}

// A game killed at any step of a save's finish leaves one whole save in the slot:
// the old one or the new one, its slot file, description and game files all of
// one generation, also where renames cannot exchange (the old save then moves
// aside first, and the next load settles a move cut short). The next save then
// clears what the killed one left behind.
TEST_F(ArchiveTest, SaveKilledAtEachStepOfItsFinishLeavesOneWholeSave) {
  ASSERT_TRUE(WhFaultShim::IsLinked());
  const std::vector<std::string> games = {"maps/a.py", "maps/b.py", "maps/c.dat"};
  const auto saveGeneration = [&](int generation) {
    for (const std::string& game : games) Tmp.Write(game, "generation " + std::to_string(generation));
    ZArchive a;
    if (!a.StartSave("SLOT1")) return false;
    bool ok = a.SaveValue(ZPythonObject(generation));
    ok = a.SaveSlotDesc("SLOT1", ZPythonObject(generation)) && ok;
    ok = a.CopyGameFiles("SLOT1", games, 1) && ok;
    return a.FinishSave() && ok;
  };
  struct Case {
    bool Exchange; // the file system's renames can exchange
    ZArchive::FinishStep Step;
    int After;
    int Expected; // the generation the slot then holds
  } cases[] = {
      {true, ZArchive::FinishStep::FilesWritten, 0, 1},
      {true, ZArchive::FinishStep::SlotFileWritten, 0, 1},
      {true, ZArchive::FinishStep::MovedIn, 0, 2},
      {true, ZArchive::FinishStep::Swapped, 0, 2},
      {true, ZArchive::FinishStep::OldSaveGoing, 0, 2},
      {true, ZArchive::FinishStep::OldSaveGoing, 2, 2},
      {false, ZArchive::FinishStep::SlotFileWritten, 0, 1},
      {false, ZArchive::FinishStep::MovedAside, 0, 1},
      {false, ZArchive::FinishStep::MovedIn, 0, 2},
      {false, ZArchive::FinishStep::Swapped, 0, 2},
      {false, ZArchive::FinishStep::OldSaveGoing, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Exchange ? "exchange " : "no exchange ") + std::to_string(static_cast<int>(c.Step) * 10 + c.After));
    WhFaultShim::RefuseRenameFlags(!c.Exchange);
    fs::remove_all(Tmp.File("Saves"));
    ASSERT_TRUE(saveGeneration(1));
    ASSERT_TRUE(KilledAtStep(c.Step, c.After, [&] { saveGeneration(2); }));

    EXPECT_EQ(LoadedValue("SLOT1"), std::to_string(c.Expected));
    ZArchive reader;
    ZPythonObject desc;
    ASSERT_EQ(reader.LoadSlotDesc("SLOT1", desc), 1);
    EXPECT_TRUE(desc.Equals(c.Expected));
    const auto entries = Snapshot(Saves("SLOT1"));
    EXPECT_EQ(entries.size(), 2 + games.size());
    for (const std::string& game : games)
      EXPECT_EQ(entries.count(fs::path(game).filename().string()) ? entries.at(fs::path(game).filename().string()) : "",
                "generation " + std::to_string(c.Expected))
          << game;

    // What the killed game left beside the slot goes with the next save, once stale.
    for (const auto& e : fs::directory_iterator(Tmp.File("Saves"))) {
      const timespec old[2] = {{std::time(nullptr) - WhFileReplacement::StaleAge - 60, 0}, {std::time(nullptr) - WhFileReplacement::StaleAge - 60, 0}};
      ::utimensat(AT_FDCWD, e.path().c_str(), old, AT_SYMLINK_NOFOLLOW);
    }
    ASSERT_TRUE(saveGeneration(3));
    EXPECT_EQ(Snapshot(Tmp.File("Saves")).size(), 1u);
    EXPECT_EQ(LoadedValue("SLOT1"), "3");
  }
  WhFaultShim::RefuseRenameFlags(false);
}

namespace {

// The game files the other game's saves copy into the slot.
const std::vector<std::string> g_GameFiles = {"maps/a.py", "maps/b.dat"};

// Another game saving SLOT1 in a process of its own, its slot file's value and its
// description both the generation (or no description when told so), with the
// game files written as "generation n" first when asked.
bool SaveInAnotherGame(int generation, bool withDesc = true, WhTempFolder* user = nullptr) {
  const pid_t child = ::fork();
  if (child == 0) {
    ZArchive::SetFinishStepHook(nullptr);
    if (user != nullptr)
      for (const std::string& game : g_GameFiles) user->Write(game, "generation " + std::to_string(generation));
    ZArchive a;
    bool ok = a.StartSave("SLOT1") && a.SaveValue(ZPythonObject(generation));
    if (withDesc) ok = a.SaveSlotDesc("SLOT1", ZPythonObject(generation)) && ok;
    if (user != nullptr) ok = a.CopyGameFiles("SLOT1", g_GameFiles, 1) && ok;
    ::_exit(a.FinishSave() && ok ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int g_Generation = 0;     // the generation the other game saved last
int g_SavesAtLoadRead = 0; // how many more of a load's reads another game's save lands in (-1: every one)

// Between a load's reading of the slot file and of the description, another game's whole save.
void SaveAtLoadRead(ZArchive::FinishStep step) {
  if (step != ZArchive::FinishStep::LoadSlotFileRead || g_SavesAtLoadRead == 0) return;
  if (g_SavesAtLoadRead > 0) --g_SavesAtLoadRead;
  if (!SaveInAnotherGame(++g_Generation)) ADD_FAILURE() << "the other game's save " << g_Generation << " failed";
}

WhTempFolder* g_User = nullptr; // the user folder of the game files saved at a copy's opens
// Between two opens of game files copied back out of the slot, another game's whole save with its game files.
void SaveAtCopyOpen(ZArchive::FinishStep step) {
  if (step != ZArchive::FinishStep::CopyBackFileOpened || g_SavesAtLoadRead == 0) return;
  if (g_SavesAtLoadRead > 0) --g_SavesAtLoadRead;
  if (!SaveInAnotherGame(++g_Generation, true, g_User)) ADD_FAILURE() << "the other game's save " << g_Generation << " failed";
}

} // namespace

// A load reads the slot file and the description of one save while another game
// (another process) saves that slot: before, during or after the load's reads.
TEST_F(ArchiveTest, ALoadReadsTheSlotFileAndTheDescriptionOfOneSave) {
  struct Case {
    const char* Name;
    int SavesAtRead;     // the other game's saves between the load's two reads
    bool SaveAfterStart; // one more once the load has started, before its description is asked for
    int Expected;        // the generation loaded (0: the load fails, the slot whole)
  } cases[] = {
      {"a save after the load started", 0, true, 1},
      {"a save between the slot file and the description", 1, false, 2},
      {"two saves, at two reads", 2, false, 3},
      {"a save at every read", -1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Tmp.File("Saves"));
    g_Generation = 1;
    ASSERT_TRUE(SaveInAnotherGame(1));
    g_SavesAtLoadRead = c.SavesAtRead;
    ZArchive::SetFinishStepHook(&SaveAtLoadRead);
    ZArchive loader;
    const bool started = loader.StartLoad("SLOT1");
    ZArchive::SetFinishStepHook(nullptr);
    if (c.SaveAfterStart) {
      ASSERT_TRUE(SaveInAnotherGame(++g_Generation));
    }
    if (c.Expected == 0) {
      EXPECT_FALSE(started);
      EXPECT_EQ(loader.GetError(nullptr), ERROR_SHARING_VIOLATION);
      EXPECT_EQ(g_Generation, 1 + ZArchive::MaxLoadAttempts);
      EXPECT_EQ(LoadedValue("SLOT1"), std::to_string(g_Generation)); // the latest save stands whole
      continue;
    }
    ASSERT_TRUE(started);
    ZPythonObject value;
    ZPythonObject desc;
    ASSERT_TRUE(loader.LoadValue(value));
    ASSERT_EQ(loader.LoadSlotDesc("slot1", desc), 1); // the slot in any case
    EXPECT_EQ(Repr(value), std::to_string(c.Expected));
    EXPECT_EQ(Repr(desc), std::to_string(c.Expected));
  }
}

// Game files copied back out of a slot are those of one save, also while
// another game saves that slot between the copy's opens.
TEST_F(ArchiveTest, GameFilesCopiedBackAreThoseOfOneSave) {
  struct Case {
    const char* Name;
    int SavesAtOpen; // the other game's saves between the copy's opens (-1: at every one)
    int Expected;    // the generation copied back (0: the copy fails)
  } cases[] = {
      {"no save meanwhile", 0, 1},
      {"a save between the two opens", 1, 2},
      {"a save at every open", -1, 0},
  };
  g_User = &Tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Tmp.File("Saves"));
    g_Generation = 1;
    ASSERT_TRUE(SaveInAnotherGame(1, true, &Tmp));
    for (const std::string& game : g_GameFiles) Tmp.Write(game, "the player's own");
    g_SavesAtLoadRead = c.SavesAtOpen;
    ZArchive::SetFinishStepHook(&SaveAtCopyOpen);
    ZArchive a;
    const bool copied = a.CopyGameFiles("SLOT1", g_GameFiles, 0);
    ZArchive::SetFinishStepHook(nullptr);
    if (c.Expected == 0) {
      EXPECT_FALSE(copied);
      EXPECT_EQ(a.GetError(nullptr), ERROR_SHARING_VIOLATION);
      EXPECT_EQ(g_Generation, 1 + ZArchive::MaxLoadAttempts);
      continue;
    }
    ASSERT_TRUE(copied);
    for (const std::string& game : g_GameFiles)
      EXPECT_EQ(SlotText(User(game)), "generation " + std::to_string(c.Expected)) << game;
  }
  g_User = nullptr;
}

// The loaded save's description stands for the load, also when that save had
// none; what the loading game writes itself is what it reads back.
TEST_F(ArchiveTest, TheLoadKeepsItsSavesDescriptionUntilItWritesOne) {
  ASSERT_TRUE(SaveInAnotherGame(1, false));
  ZArchive loader;
  ASSERT_TRUE(loader.StartLoad("SLOT1"));
  ASSERT_TRUE(SaveInAnotherGame(2));
  ZPythonObject desc;
  EXPECT_EQ(loader.LoadSlotDesc("SLOT1", desc), 0);
  EXPECT_EQ(loader.GetError(nullptr), ERROR_FILE_NOT_FOUND);
  ZArchive other;
  ASSERT_EQ(other.LoadSlotDesc("SLOT1", desc), 1); // the slot's own description now
  EXPECT_EQ(Repr(desc), "2");
  ASSERT_TRUE(loader.SaveSlotDesc("SLOT1", ZPythonObject("written")));
  ASSERT_EQ(loader.LoadSlotDesc("SLOT1", desc), 1);
  EXPECT_EQ(Repr(desc), "'written'");
}

namespace {

// Runs body in a child process (a mount namespace or a limit of its own stays
// there) and answers what it reported: "" when all was well.
std::string InChild(const std::function<std::string()>& body) {
  int report[2];
  if (::pipe(report) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no child";
  if (child == 0) {
    ::close(report[0]);
    const std::string text = body();
    const bool sent = text.empty() || ::write(report[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(report[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += " (the child ended abnormally)";
  return text;
}

// The user's game files that a saved slot's copy back replaces: what the save
// holds of them, and the session's own.
class CopyBackTest : public ArchiveTest {
protected:
  const std::vector<std::string> Names = {"gf/a.dat", "gf/b.dat", "gf/c.py"};
  const std::map<std::string, std::string> Saved = {{"a.dat", std::string(1500000, 'A')}, {"b.dat", std::string(1500000, 'B')}, {"c.pyc", "saved c"}};
  const std::map<std::string, std::string> Own = {{"a.dat", "own a"}, {"b.dat", "own b"}, {"c.pyc", "own c"}};

  void SetUp() override {
    ArchiveTest::SetUp();
    for (const auto& [name, text] : Saved) Tmp.Write("gf/" + name, text);
    Tmp.Write("gf/c.py", "saved c source"); // only the compiled form goes into the save
    ZArchive a;
    ASSERT_TRUE(a.StartSave("SLOT1"));
    ASSERT_TRUE(a.SaveValue(ZPythonObject(1)));
    ASSERT_TRUE(a.SaveSlotDesc("SLOT1", ZPythonObject(1)));
    ASSERT_TRUE(a.CopyGameFiles("SLOT1", Names, 1));
    ASSERT_TRUE(a.FinishSave());
    WriteOwn();
  }

  void WriteOwn() const {
    for (const auto& [name, text] : Own) Tmp.Write("gf/" + name, text);
  }

  // "saved", "own", or what the user's game files are instead (a mix, files left
  // beside, or only beside those of a killed copy, the engine's new files, when told to pass them).
  std::string UserFiles(bool passNewFiles = false) const {
    std::map<std::string, std::string> there;
    for (const auto& e : fs::directory_iterator(User("gf"))) {
      const std::string name = e.path().filename().string();
      if (name == "c.py" || name == "filler" || (passNewFiles && WhIsReplacementTemporary(name))) continue;
      there[name] = WhTempFolder::Read(e.path().string());
    }
    if (there == Saved) return "saved";
    if (there == Own) return "own";
    std::string text = "a mix:";
    for (const auto& [name, bytes] : there) text += " " + name + "=" + bytes.substr(0, 8);
    return text;
  }

  // The copy back in this process: "" when it answered expected and, on failure, the code.
  std::string CopyBack(bool expected, DWORD code) const {
    ZArchive a;
    const bool copied = a.CopyGameFiles("SLOT1", Names, 0);
    if (copied != expected) return std::string("answered ") + (copied ? "1" : "0") + " with error " + std::to_string(a.GetError(nullptr));
    if (!copied && a.GetError(nullptr) != code) return "error " + std::to_string(a.GetError(nullptr)) + " for " + std::to_string(code);
    return "";
  }
};

// In a child's own mount namespace, a file system mounted over a folder of the user's.
bool MountInChild(const std::string& source, const std::string& target, const char* type, unsigned long flags, const char* options) {
  static bool unshared = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return unshared && ::mount(source.c_str(), target.c_str(), type, flags, options) == 0;
}

} // namespace

// A copy back that cannot write the user's files answers 0 with the failing
// call's error, and leaves each of them as it was: a full disk part way through,
// a read-only user folder.
TEST_F(CopyBackTest, AnswersWhatItDidAndLeavesTheUsersFilesWhole) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system of the test's own needs root";
  EXPECT_EQ(InChild([&]() -> std::string {
              if (!MountInChild("none", User("gf"), "tmpfs", 0, "size=4m")) return "no tmpfs";
              WriteOwn();
              Tmp.Write("gf/filler", std::string(1200000, 'f')); // room for one saved file beside the own ones, not two
              const std::string copied = CopyBack(false, ERROR_DISK_FULL);
              if (!copied.empty()) return "full disk: " + copied;
              return UserFiles() == "own" ? "" : "full disk: " + UserFiles();
            }),
            "");
  EXPECT_EQ(InChild([&]() -> std::string {
              if (!MountInChild(Tmp.Path(), Tmp.Path(), nullptr, MS_BIND, nullptr) ||
                  !MountInChild(Tmp.Path(), Tmp.Path(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr))
                return "no read-only mount";
              const std::string copied = CopyBack(false, ERROR_WRITE_PROTECT);
              if (!copied.empty()) return "read-only: " + copied;
              return UserFiles() == "own" ? "" : "read-only: " + UserFiles();
            }),
            "");
  // A file the save does not hold is no failure.
  EXPECT_EQ(CopyBack(true, 0), "");
  EXPECT_EQ(UserFiles(), "saved");
}

// Failing at any one of its calls (too many open files at each open, an I/O
// error or a full disk at each flush), the copy back answers 0 with that call's
// error and the user's files are all as they were, or all the save's (a flush
// failing after the renames); never a mix, never a file left beside them.
TEST_F(CopyBackTest, FailingAtAnyCallLeavesNoMix) {
  ASSERT_TRUE(WhFaultShim::IsLinked());
  struct Walk {
    const char* Name;
    DWORD Code;
    std::function<void(int)> Arm; // the failure at the step's call, in the child
    std::function<bool()> Met;    // the armed failure was met
  } walks[] = {
      {"open files", ERROR_TOO_MANY_OPEN_FILES,
       [](int step) {
         const int next = ::dup(0);
         ::close(next);
         rlimit limit{};
         ::getrlimit(RLIMIT_NOFILE, &limit);
         limit.rlim_cur = static_cast<rlim_t>(next + step - 1);
         ::setrlimit(RLIMIT_NOFILE, &limit);
       },
       [] { return false; }},
      {"flush I/O error", ERROR_GEN_FAILURE, [](int step) { WhFaultShim::FailFsync(step, EIO); }, &WhFaultShim::FsyncFailed},
      {"flush full disk", ERROR_DISK_FULL, [](int step) { WhFaultShim::FailFsync(step, ENOSPC); }, &WhFaultShim::FsyncFailed},
  };
  for (const Walk& w : walks) {
    SCOPED_TRACE(w.Name);
    bool done = false;
    for (int step = 1; step < 40 && !done; ++step) {
      SCOPED_TRACE(step);
      WriteOwn();
      const std::string report = InChild([&]() -> std::string {
        w.Arm(step);
        ZArchive a;
        const bool copied = a.CopyGameFiles("SLOT1", Names, 0);
        if (!copied && a.GetError(nullptr) != w.Code) return "error " + std::to_string(a.GetError(nullptr));
        return copied && !w.Met() ? "done" : copied ? "copied" : "failed";
      });
      const std::string files = UserFiles();
      if (report == "done" || report == "copied") {
        EXPECT_EQ(files, "saved") << report;
        done = report == "done";
      } else {
        EXPECT_EQ(report, "failed");
        EXPECT_TRUE(files == "own" || files == "saved") << files;
      }
    }
    EXPECT_TRUE(done) << "the copy never got through";
  }
}

// Game files whose slot entries would be one (names differing only in case, one
// name in two folders) are refused, and a save they belong to does not go live;
// the same file named twice is one file.
TEST_F(CopyBackTest, GameFilesSharingASlotEntryAreRefused) {
  Tmp.Write("nt/Notes.dat", "upper");
  Tmp.Write("nt/notes.dat", "lower");
  Tmp.Write("other/a.dat", "other a");
  const auto before = Snapshot(Saves("SLOT1"));
  const std::vector<std::vector<std::vector<std::string>>> refused = {
      {{"nt/Notes.dat", "nt/notes.dat"}},
      {{"nt/Notes.dat"}, {"nt/notes.dat"}},
      {{"gf/a.dat"}, {"other/a.dat"}},
  };
  for (const auto& calls : refused) {
    SCOPED_TRACE(calls.back().back());
    ZArchive a;
    ASSERT_TRUE(a.StartSave("SLOT1"));
    ASSERT_TRUE(a.SaveValue(ZPythonObject(2)) && a.SaveSlotDesc("SLOT1", ZPythonObject(2)));
    for (std::size_t i = 0; i + 1 < calls.size(); ++i) EXPECT_TRUE(a.CopyGameFiles("SLOT1", calls[i], 1));
    EXPECT_FALSE(a.CopyGameFiles("SLOT1", calls.back(), 1));
    EXPECT_EQ(a.GetError(nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(a.FinishSave());
    EXPECT_EQ(Snapshot(Saves("SLOT1")), before);
  }
  ZArchive a;
  EXPECT_FALSE(a.CopyGameFiles("SLOT1", {"gf/a.dat", "other/a.dat"}, 0));
  EXPECT_EQ(a.GetError(nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(UserFiles(), "own");
  EXPECT_TRUE(a.CopyGameFiles("SLOT1", {"gf/a.dat", "gf\\a.dat", "gf/b.dat", "gf/c.py"}, 0));
  EXPECT_EQ(UserFiles(), "saved");
}

// The copy back writes only inside the user folder: a game file whose folder is
// a link leading out of it is refused before anything is copied; a link at the
// file itself is replaced, and what it points at kept.
TEST_F(CopyBackTest, WritesOnlyInsideTheUserFolder) {
  WhTempFolder outside;
  outside.Write("a.dat", "precious a");
  outside.Write("b.dat", "precious b");
  fs::create_directories(User("away"));
  fs::create_directory_symlink(outside.Path(), User("away/gf"));
  ZArchive a;
  EXPECT_FALSE(a.CopyGameFiles("SLOT1", {"gf/b.dat", "away/gf/a.dat"}, 0));
  EXPECT_EQ(a.GetError(nullptr), ERROR_ACCESS_DENIED);
  EXPECT_EQ(UserFiles(), "own");
  fs::remove(User("gf/b.dat"));
  fs::create_symlink(outside.File("b.dat"), User("gf/b.dat"));
  ASSERT_TRUE(a.CopyGameFiles("SLOT1", Names, 0));
  EXPECT_FALSE(fs::is_symlink(User("gf/b.dat")));
  EXPECT_EQ(UserFiles(), "saved");
  EXPECT_EQ(SlotText(outside.File("a.dat")), "precious a");
  EXPECT_EQ(SlotText(outside.File("b.dat")), "precious b");
}

// An archive that loaded a slot copies back the game files of the save it
// loaded: when another game on the same user folder saved that slot since, the
// copy answers 32 and copies nothing.
TEST_F(ArchiveTest, TheCopyBackTakesTheLoadedSavesFiles) {
  ASSERT_TRUE(SaveInAnotherGame(1, true, &Tmp));
  for (bool savedMeanwhile : {false, true}) {
    SCOPED_TRACE(savedMeanwhile);
    for (const std::string& game : g_GameFiles) Tmp.Write(game, "the player's own");
    ZArchive loader;
    ASSERT_TRUE(loader.StartLoad("SLOT1"));
    if (savedMeanwhile) {
      ASSERT_TRUE(SaveInAnotherGame(2, true, &Tmp));
      for (const std::string& game : g_GameFiles) Tmp.Write(game, "the player's own");
    }
    const bool copied = loader.CopyGameFiles("slot1", g_GameFiles, 0);
    EXPECT_EQ(copied, !savedMeanwhile);
    for (const std::string& game : g_GameFiles)
      EXPECT_EQ(SlotText(User(game)), savedMeanwhile ? "the player's own" : "generation 1") << game;
    if (savedMeanwhile) {
      EXPECT_EQ(loader.GetError(nullptr), ERROR_SHARING_VIOLATION);
    }
  }
}

// A flush failing at any one of a save's calls (an I/O error), with and without
// the exchange of renames: the save answers 0 and the old save stands whole, or it
// answers 1 and the new one does.
TEST_F(ArchiveTest, SaveFailingAtAnyFlushKeepsOneWholeSave) {
  ASSERT_TRUE(WhFaultShim::IsLinked());
  const std::vector<std::string> games = {"maps/a.py", "maps/c.dat"};
  const auto saveGeneration = [&](int generation) {
    for (const std::string& game : games) Tmp.Write(game, "generation " + std::to_string(generation));
    ZArchive a;
    bool ok = a.StartSave("SLOT1");
    ok = ok && a.SaveValue(ZPythonObject(generation));
    ok = ok && a.SaveSlotDesc("SLOT1", ZPythonObject(generation));
    ok = ok && a.CopyGameFiles("SLOT1", games, 1);
    return a.FinishSave() && ok;
  };
  for (bool exchange : {true, false}) {
    SCOPED_TRACE(exchange ? "exchange" : "no exchange");
    WhFaultShim::RefuseRenameFlags(!exchange);
    bool done = false;
    for (int step = 1; step < 40 && !done; ++step) {
      SCOPED_TRACE(step);
      fs::remove_all(Tmp.File("Saves"));
      ASSERT_TRUE(saveGeneration(1));
      const std::string report = InChild([&]() -> std::string {
        WhFaultShim::FailFsync(step, EIO);
        const bool saved = saveGeneration(2);
        return saved ? (WhFaultShim::FsyncFailed() ? "saved" : "done") : "failed";
      });
      ASSERT_TRUE(report == "saved" || report == "done" || report == "failed") << report;
      done = report == "done";
      const int standing = report == "failed" ? 1 : 2;
      EXPECT_EQ(LoadedValue("SLOT1"), std::to_string(standing));
      const auto entries = Snapshot(Saves("SLOT1"));
      EXPECT_EQ(entries.size(), 2 + games.size());
      for (const std::string& game : games) EXPECT_EQ(entries.count(fs::path(game).filename().string()) ? entries.at(fs::path(game).filename().string()) : "", "generation " + std::to_string(standing));
      EXPECT_EQ(Snapshot(Tmp.File("Saves")).size(), 1u); // nothing left beside the slot
    }
    EXPECT_TRUE(done);
  }
  WhFaultShim::RefuseRenameFlags(false);
}

// A copy back killed at any of its steps leaves each of the user's files whole:
// here all as they were, since none is put in place before every one is made.
TEST_F(CopyBackTest, KilledAtEachStepLeavesTheUsersFilesWhole) {
  struct Case {
    ZArchive::FinishStep Step;
    int After;
  } cases[] = {
      {ZArchive::FinishStep::CopyBackFileOpened, 0},
      {ZArchive::FinishStep::CopyBackFileOpened, 2},
      {ZArchive::FinishStep::CopyBackFilesMade, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Step) * 10 + c.After);
    WriteOwn();
    ASSERT_TRUE(KilledAtStep(c.Step, c.After, [&] { ZArchive().CopyGameFiles("SLOT1", Names, 0); }));
    EXPECT_EQ(UserFiles(true), "own"); // beside them at most the killed copy's new files, which the sweep takes
    ZArchive a;
    ASSERT_TRUE(a.CopyGameFiles("SLOT1", Names, 0)); // and the next copy puts the save's in place
    EXPECT_EQ(UserFiles(true), "saved");
  }
}

// Where renames cannot exchange, a load that meets a save between its two
// renames (the slot's name free, the old save aside) waits for that save's
// game, and loads the new save once it stands.
TEST_F(ArchiveTest, ALoadMeetingASaveBetweenItsRenamesWaitsForIt) {
  if (!std::ifstream("/proc/locks")) GTEST_SKIP() << "no /proc/locks to see a game wait for another";
  ASSERT_TRUE(WhFaultShim::IsLinked());
  WhFaultShim::RefuseRenameFlags(true);
  SaveSlot("SLOT1", "1", "1");
  int sign[2], go[2];
  ASSERT_EQ(::pipe(sign), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t saver = ::fork();
  ASSERT_GE(saver, 0);
  if (saver == 0) {
    g_WaitSign = sign[1];
    g_WaitGo = go[0];
    g_WaitAt = ZArchive::FinishStep::MovedAside;
    ZArchive::SetFinishStepHook(&WaitAtStep);
    ZArchive a;
    ::_exit(a.StartSave("SLOT1") && a.SaveValue(ZPythonObject(2)) && a.SaveSlotDesc("SLOT1", ZPythonObject(2)) && a.FinishSave() ? 0 : 1);
  }
  char byte = 0;
  ASSERT_EQ(::read(sign[0], &byte, 1), 1);
  EXPECT_FALSE(Exists(Saves("SLOT1"))); // the slot's name is free meanwhile
  const pid_t loader = ::fork();
  ASSERT_GE(loader, 0);
  if (loader == 0) ::_exit(LoadedValue("SLOT1") == "2" ? 0 : 1);
  int status = 0;
  const bool loaderDone = EndsBeforeWaitingForALockOn(Saves(""), loader, status);
  EXPECT_FALSE(loaderDone) << "the load did not wait for the save";
  ASSERT_EQ(::write(go[1], &byte, 1), 1);
  int saverStatus = 0;
  ASSERT_EQ(::waitpid(saver, &saverStatus, 0), saver);
  if (!loaderDone) {
    ASSERT_EQ(::waitpid(loader, &status, 0), loader);
  }
  for (int fd : {sign[0], sign[1], go[0], go[1]}) ::close(fd);
  WhFaultShim::RefuseRenameFlags(false);
  ASSERT_TRUE(WIFEXITED(saverStatus) && WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(saverStatus), 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
