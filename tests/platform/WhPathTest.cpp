#include "platform/WhPath.h"
#include "tests/fixtures/WhTempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

TEST(WhPath, NormalizeTurnsBackslashesAndFoldsRepeats) {
  EXPECT_EQ(WhNormalizePath("Data\\Fonts\\a.fdf"), "Data/Fonts/a.fdf");
  EXPECT_EQ(WhNormalizePath("a\\\\b//c"), "a/b/c");
  EXPECT_EQ(WhNormalizePath(""), "");
}

TEST(WhPath, ResolveMatchesEachComponentWithoutCase) {
  WhTempFolder tmp;
  tmp.Write("data/Fonts/Tahoma.FDF", "x");
  const std::string base = tmp.Path() + "/";
  // "Data\" and "data/" name the same folder; every component is matched.
  EXPECT_EQ(WhResolvePath(base + "Data\\fonts\\tahoma.fdf"), base + "data/Fonts/Tahoma.FDF");
  EXPECT_EQ(WhResolvePath(base + "data/Fonts/Tahoma.FDF"), base + "data/Fonts/Tahoma.FDF");
  // A missing tail keeps the matched head and the rest as given (a file to create).
  EXPECT_EQ(WhResolvePath(base + "DATA\\fonts\\New.txt"), base + "data/Fonts/New.txt");
  EXPECT_EQ(WhResolvePath(base + "nothing/at/all"), base + "nothing/at/all");
  FILE* f = WhOpenFile(base + "DATA\\FONTS\\tahoma.fdf", "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
}

TEST(WhPath, FolderFileNameAndJoin) {
  EXPECT_EQ(WhPathFolder("a\\b/c.txt"), "a\\b/");
  EXPECT_EQ(WhPathFolder("c.txt"), "");
  EXPECT_EQ(WhPathFileName("a\\b/c.txt"), "c.txt");
  EXPECT_EQ(WhJoinPath("a/", "/b"), "a/b");
  EXPECT_EQ(WhJoinPath("a", "b"), "a/b");
  EXPECT_EQ(WhJoinPath("", "b"), "b");
}

TEST(WhPath, InsideFolderRefusesEveryWayOut) {
  const struct {
    const char* Path;
    bool Inside;
  } cases[] = {
      {"meshes\\tower.msh", true}, {"a/b/c", true}, {"..x\\y..", true}, {"./a", true}, {"ab:c", true},
      {"", false}, {"..", false}, {"..\\x", false}, {"a/../b", false}, {"a\\..", false},
      {"/etc/passwd", false}, {"\\x", false}, {"C:x", false}, {"c:\\x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(WhIsPathInsideFolder(c.Path), c.Inside) << c.Path;
}

TEST(WhPath, InsideFolderFollowsLinksToWhereTheyLead) {
  WhTempFolder tmp;
  tmp.Write("data/meshes/tower.msh", "x");
  tmp.Write("outside/notes.txt", "the player's own file");
  std::filesystem::create_directory_symlink(tmp.File("outside"), tmp.File("data/away"));
  std::filesystem::create_directory_symlink(tmp.File("data/meshes"), tmp.File("data/near"));
  std::filesystem::create_symlink(tmp.File("outside/notes.txt"), tmp.File("data/meshes/notes.txt"));
  std::filesystem::create_directory_symlink(tmp.File("data"), tmp.File("linked-data"));
  const struct {
    const char* Path;
    const char* Folder;
    bool Inside;
  } cases[] = {
      {"meshes\\tower.msh", "data/", true},
      {"MESHES/Tower.msh", "Data\\", true},        // matched without case, like every data name
      {"meshes/new.msh", "data", true},            // a file still to be made
      {"near/tower.msh", "data/", true},           // a link that stays inside
      {"meshes\\tower.msh", "linked-data/", true}, // the folder itself a link
      {"away/notes.txt", "data/", false},          // a folder link leading out
      {"Away\\cache_bnds.bnd", "data/", false},    // ... also for a file not there yet
      {"meshes/notes.txt", "data/", false},        // a file link leading out
      {"near/../away/notes.txt", "data/", false},  // names are still checked first
  };
  for (const auto& c : cases) {
    const std::string folder = tmp.Path() + "/" + c.Folder;
    EXPECT_EQ(WhIsPathInsideFolder(c.Path, folder), c.Inside) << c.Path << " in " << c.Folder;
  }
  EXPECT_TRUE(WhIsPathInsideFolder("away/notes.txt")); // without a folder, by the name alone
}
