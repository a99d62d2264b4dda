// Files written by replacement: a symbolic link standing at the target is
// replaced and what it names is left alone, a failed write or rename keeps the
// old file and leaves no new one behind, and an unfinished file replaces
// nothing.
#include "platform/WhFileReplacement.h"
#include "tests/fixtures/WhFileSizeLimit.h"
#include "tests/fixtures/WhTempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The entries of a folder, by name.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WhFileReplacement, ALinkAtTheTargetIsReplacedAndWhatItNamesIsLeftAlone) {
  struct Case {
    const char* Name;
    bool OutsideExists; // the link names an existing file, else nothing (a dangling link)
  } cases[] = {{"link to a file", true}, {"dangling link", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WhTempFolder folder;
    const std::string outside = folder.File("outside/victim.bin");
    fs::create_directories(folder.File("outside"));
    if (c.OutsideExists) folder.Write("outside/victim.bin", "precious");
    fs::create_directories(folder.File("data"));
    const std::string target = folder.File("data/cache.bnd");
    fs::create_symlink(outside, target);

    const std::string bytes = "new contents";
    ASSERT_TRUE(WhReplaceFile(target, bytes.data(), bytes.size()));
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_TRUE(fs::is_regular_file(target));
    EXPECT_EQ(WhTempFolder::Read(target), bytes);
    if (c.OutsideExists)
      EXPECT_EQ(WhTempFolder::Read(outside), "precious");
    else
      EXPECT_FALSE(fs::exists(outside));
    EXPECT_EQ(Entries(folder.File("data")), std::vector<std::string>{"cache.bnd"}); // no new file left beside it
  }
}

TEST(WhFileReplacement, AFailedWriteOrRenameKeepsTheOldFileAndLeavesNoNewOne) {
  WhTempFolder folder;
  const std::string target = folder.Write("data/map.ndm", "old");
  const std::string big(1 << 20, 'x');
  {
    // A write that cannot reach the disk.
    WhFileSizeLimit limit(4096);
    EXPECT_FALSE(WhReplaceFile(target, big.data(), big.size()));
  }
  EXPECT_EQ(WhTempFolder::Read(target), "old");
  EXPECT_EQ(Entries(folder.File("data")), std::vector<std::string>{"map.ndm"});

  {
    // Dropped before its commit, and given up: nothing replaced either way.
    WhFileReplacement dropped;
    ASSERT_TRUE(dropped.Open(target));
    EXPECT_TRUE(dropped.Write("new", 3));
    EXPECT_TRUE(fs::exists(dropped.GetTemporaryPath()));
    WhFileReplacement abandoned;
    ASSERT_TRUE(abandoned.Open(target));
    abandoned.Abandon();
    EXPECT_FALSE(abandoned.Commit());
  }
  EXPECT_EQ(WhTempFolder::Read(target), "old");
  EXPECT_EQ(Entries(folder.File("data")), std::vector<std::string>{"map.ndm"});

  // A folder standing at the target is not replaced.
  fs::create_directories(folder.File("data/folder.ndm/inner"));
  EXPECT_FALSE(WhReplaceFile(folder.File("data/folder.ndm"), "x", 1));
  EXPECT_TRUE(fs::is_directory(folder.File("data/folder.ndm/inner")));
  EXPECT_EQ(Entries(folder.File("data")), (std::vector<std::string>{"folder.ndm", "map.ndm"}));
  // No folder to write into, or no file name.
  EXPECT_FALSE(WhReplaceFile(folder.File("no/such/folder/map.ndm"), "x", 1));
  EXPECT_FALSE(WhReplaceFile(folder.File("data/"), "x", 1));
  EXPECT_FALSE(WhReplaceFile("", "x", 1));
}

// A write whose folder cannot be flushed fails: here a folder that may be written
// into but not opened (write and search rights only), which a child process that
// owns it meets without any privilege (the test's root drops to another user).
TEST(WhFileReplacement, AFolderThatCannotBeFlushedFailsTheWrite) {
  WhTempFolder folder;
  const std::string target = folder.Write("data/map.ndm", "old");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const uid_t nobody = 65534;
    if (::geteuid() == 0 && (::chmod(folder.Path().c_str(), 0711) != 0 || ::chown(folder.File("data").c_str(), nobody, nobody) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)) ::_exit(2);
    if (::chmod(folder.File("data").c_str(), 0300) != 0) ::_exit(3);
    const bool written = WhReplaceFile(target, "new", 3);
    ::_exit(written ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::chmod(folder.File("data").c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(WhTempFolder::Read(target), "old");
  EXPECT_EQ(Entries(folder.File("data")), std::vector<std::string>{"map.ndm"}); // no new file left beside it
}

// A copy stays within its cap: a source past it is refused unread, one that
// turns out longer than its size said (it grew, or the system gives no size)
// fails once the cap is passed and cannot be committed; the target is kept.
TEST(WhFileReplacement, CopiesStopAtTheirCap) {
  WhTempFolder folder;
  const std::string source = folder.Write("game.map", "0123456789");
  const std::string target = folder.Write("slot/game.map", "old");
  for (const std::uint64_t cap : {std::uint64_t{9}, std::uint64_t{0}}) {
    WhFileReplacement copy;
    ASSERT_TRUE(copy.Open(target));
    errno = 0;
    EXPECT_FALSE(copy.WriteFrom(source, cap)) << cap;
    EXPECT_EQ(errno, EFBIG) << cap;
  }
  {
    // A file whose size the system states as 0 and that reads longer.
    WhFileReplacement copy;
    ASSERT_TRUE(copy.Open(target));
    errno = 0;
    EXPECT_FALSE(copy.WriteFrom("/proc/self/status", 16));
    EXPECT_EQ(errno, EFBIG);
    EXPECT_FALSE(copy.Commit()); // what was copied is not the file
  }
  EXPECT_EQ(WhTempFolder::Read(target), "old");
  EXPECT_EQ(Entries(folder.File("slot")), std::vector<std::string>{"game.map"});
  WhFileReplacement copy;
  ASSERT_TRUE(copy.Open(target));
  EXPECT_TRUE(copy.WriteFrom(source, 10));
  EXPECT_TRUE(copy.Commit());
  EXPECT_EQ(WhTempFolder::Read(target), "0123456789");
}

TEST(WhFileReplacement, EnginePathsResolveAndNewFilesTakeTheUsualMode) {
  WhTempFolder folder;
  folder.Write("Data/Maps/Coast_1.py", "old");
  const std::string engine = folder.Path() + "\\data\\maps\\coast_1.py"; // "Data\" and case as the engine names them
  ASSERT_TRUE(WhReplaceFile(engine, "new", 3));
  EXPECT_EQ(WhTempFolder::Read(folder.File("Data/Maps/Coast_1.py")), "new");
  EXPECT_EQ(Entries(folder.File("Data/Maps")), std::vector<std::string>{"Coast_1.py"});
  // A new file is made as any other the process makes (the umask applies), not private to its owner.
  ASSERT_TRUE(WhReplaceFile(folder.File("Data/Maps/coast_2.py"), "", 0));
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(folder.File("Data/Maps/coast_2.py").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  EXPECT_EQ(st.st_size, 0);
}

} // namespace

namespace {

// Sets a file's (or a link's own) modification time to seconds ago.
void Age(const std::string& path, int seconds) {
  const timespec times[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The id of a process that has ended (and been reaped).
long EndedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return static_cast<long>(child);
}

TEST(WhFileReplacement, NewFilesAKilledWriterLeftAreRemovedOnceStaleAtTheFirstWriteIntoTheirFolder) {
  WhTempFolder folder;
  const std::string target = folder.Write("data/map.ndm", "old");
  const int stale = WhFileReplacement::StaleAge + 60;
  const std::string ended = std::to_string(EndedProcess());
  const std::string self = std::to_string(static_cast<long>(::getpid()));
  const std::string parent = std::to_string(static_cast<long>(::getppid()));
  struct Left {
    std::string Name;
    int Age;
    bool Removed;
  } left[] = {
      {".map.ndm." + ended + "-k3v9x0aa.whnew~", stale, true},    // the target's, from a writer long gone
      {".other.ndm." + ended + "-k3v9x0aa.whnew~", stale, true},  // another target's, never written again
      {".other.ndm." + self + "-k3v9x0aa.whnew~", stale, true},   // an earlier process's that had this one's id
      {".map.ndm." + ended + "-0000zzzz.whnew~", 5, false},       // too young to be taken
      {".map.ndm." + parent + "-k3v9x0aa.whnew~", stale, false},  // its writer is still running, however long it takes
      {".map.ndm.k3v9x0aa.whnew~", stale, false},                 // no writer: not the engine's shape
      {".map.ndm." + ended + "-k3v9x0a.whnew~", stale, false},
      {".map.ndm." + ended + "-K3V9X0AA.whnew~", stale, false},
      {"map.ndm." + ended + "-k3v9x0aa.whnew~", stale, false},
      {".map.ndm." + ended + "k3v9x0aa.whnew~", stale, false},
      // Names of other programs' (or scripts') that merely look like new files are never taken.
      {".map.ndm.k3v9x0aa.tmp", stale, false},
      {".map.ndm." + ended + "-k3v9x0aa.tmp", stale, false},
      {".keep.abcdefgh.tmp", stale, false},
  };
  for (const Left& l : left) Age(folder.Write("data/" + l.Name, "left"), l.Age);
  // Things of the shape that are no regular files stay too.
  const std::string outside = folder.Write("outside.bin", "precious");
  const std::string link = folder.File("data/.map.ndm." + ended + "-linklink.whnew~");
  const std::string sub = folder.File("data/.map.ndm." + ended + "-foldfold.whnew~");
  fs::create_symlink(outside, link);
  Age(link, stale);
  fs::create_directory(sub);
  Age(sub, stale);

  ASSERT_TRUE(WhReplaceFile(target, "new", 3));
  EXPECT_EQ(WhTempFolder::Read(target), "new");
  for (const Left& l : left) EXPECT_EQ(fs::exists(folder.File("data/" + l.Name)), !l.Removed) << l.Name;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_directory(sub));
  EXPECT_EQ(WhTempFolder::Read(outside), "precious");

  // The folder is listed at the first write into it only: a later write leaves
  // what was left there since, and still finds names that differ only in case,
  // its own writes' too.
  const std::string later = folder.Write("data/.map.ndm." + ended + "-laterrrr.whnew~", "left");
  Age(later, stale);
  ASSERT_TRUE(WhReplaceFile(folder.File("data/MAP.NDM"), "newer", 5));
  ASSERT_TRUE(WhReplaceFile(folder.File("data/fresh.py"), "1", 1));
  ASSERT_TRUE(WhReplaceFile(folder.File("data/FRESH.PY"), "2", 1));
  EXPECT_TRUE(fs::exists(later));
  EXPECT_EQ(WhTempFolder::Read(target), "newer");
  EXPECT_EQ(WhTempFolder::Read(folder.File("data/fresh.py")), "2");
  EXPECT_FALSE(fs::exists(folder.File("data/FRESH.PY")));

  // The shape, as callers that clear folders see it; names too long for it still get new files that fit.
  EXPECT_TRUE(WhIsReplacementTemporary(".map.ndm.12-k3v9x0aa.whnew~"));
  EXPECT_TRUE(WhIsReplacementTemporary(WhNewTemporaryName("map.ndm")));
  EXPECT_FALSE(WhIsReplacementTemporary("map.ndm"));
  EXPECT_FALSE(WhIsReplacementTemporary(".map.ndm.k3v9x0aa.tmp"));
  EXPECT_FALSE(WhIsReplacementTemporary("..12-k3v9x0aa.whnew~"));
  const std::string longName = "data/" + std::string(250, 'n');
  ASSERT_TRUE(WhReplaceFile(folder.File(longName), "long", 4));
  EXPECT_EQ(WhTempFolder::Read(folder.File(longName)), "long");
}

// At start-up the game sweeps whole folder trees: what killed writers left goes
// from every folder down to the depth asked, links are not entered, and this
// process's own new file being written stays however old it looks.
TEST(WhFileReplacement, StartUpSweepTakesLeftBehindFilesOfAWholeTree) {
  WhTempFolder folder;
  const int stale = WhFileReplacement::StaleAge + 60;
  const std::string ended = std::to_string(EndedProcess());
  const std::string left = "." + std::string("m.py.") + ended + "-k3v9x0aa.whnew~";
  for (const char* sub : {"data/", "data/maps/", "data/maps/deep/", "data/maps/deep/deeper/"}) Age(folder.Write(sub + left, "left"), stale);
  WhTempFolder elsewhere;
  Age(elsewhere.Write(left, "left"), stale);
  fs::create_directory_symlink(elsewhere.Path(), folder.File("data/linked"));

  WhFileReplacement writing;
  ASSERT_TRUE(writing.Open(folder.File("data/maps/own.py")));
  ASSERT_TRUE(writing.Write("x", 1));
  Age(writing.GetTemporaryPath(), stale);

  WhSweepLeftBehind(folder.File("data"), 2);
  EXPECT_FALSE(fs::exists(folder.File("data/" + left)));
  EXPECT_FALSE(fs::exists(folder.File("data/maps/" + left)));
  EXPECT_FALSE(fs::exists(folder.File("data/maps/deep/" + left)));
  EXPECT_TRUE(fs::exists(folder.File("data/maps/deep/deeper/" + left))); // past the depth
  EXPECT_TRUE(fs::exists(elsewhere.File(left)));
  EXPECT_TRUE(fs::exists(writing.GetTemporaryPath()));
  ASSERT_TRUE(writing.Commit());
  EXPECT_EQ(WhTempFolder::Read(folder.File("data/maps/own.py")), "x");
}

// Files written in place take only a regular file of their own: a link, a pipe,
// a device or a folder at the name is refused at once (nothing blocks), and
// nothing is written through it.
TEST(WhFileInPlace, OnlyARegularFileThatIsNoLinkIsOpened) {
  WhTempFolder folder;
  const std::string outside = folder.Write("outside/victim.py", "precious\n");
  struct Case {
    const char* Name;
    std::function<void(const std::string&)> Make;
    bool Opens;
  };
  const Case cases[] = {
      {"missing", [](const std::string&) {}, true},
      {"regular", [](const std::string& p) {
         std::FILE* f = std::fopen(p.c_str(), "w");
         std::fputs("old line\n", f);
         std::fclose(f);
       }, true},
      {"link to a file", [&](const std::string& p) { fs::create_symlink(outside, p); }, false},
      {"dangling link", [&](const std::string& p) { fs::create_symlink(outside + ".gone", p); }, false},
      {"link to the zero device", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }, false},
      {"pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }, false},
      {"folder", [](const std::string& p) { fs::create_directory(p); }, false},
  };
  for (const Case& c : cases) {
    for (bool log : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (log ? " (log)" : " (append)"));
      const std::string path = folder.File(std::string("console-") + (log ? "log-" : "append-") + c.Name);
      c.Make(path);
      std::FILE* file = nullptr;
      if (log) {
        const int fd = WhOpenLogFile(path);
        if (fd >= 0) file = ::fdopen(fd, "w");
      } else {
        file = WhOpenAppendFile(path);
      }
      EXPECT_EQ(file != nullptr, c.Opens);
      if (file == nullptr) continue;
      std::fputs("new line\n", file);
      std::fclose(file);
      const bool kept = !log && std::string(c.Name) == "regular";
      EXPECT_EQ(WhTempFolder::Read(path), kept ? "old line\nnew line\n" : "new line\n");
    }
  }
  EXPECT_EQ(WhTempFolder::Read(outside), "precious\n");
  EXPECT_FALSE(fs::exists(outside + ".gone"));
}

} // namespace
