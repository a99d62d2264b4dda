// Files written by replacement: a symbolic link standing at the target is
// replaced and what it names is left alone, a failed write or rename keeps the
// old file and leaves no new one behind, and an unfinished file replaces
// nothing.
#include "platform/WhFileReplacement.h"
#include "tests/fixtures/WhFileSizeLimit.h"
#include "tests/fixtures/WhTempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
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
