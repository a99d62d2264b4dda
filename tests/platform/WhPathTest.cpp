#include "platform/WhPath.h"
#include "tests/fixtures/WhTempFolder.h"

#include <gtest/gtest.h>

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
