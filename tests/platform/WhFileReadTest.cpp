// The one reader: what it opens (a regular file, also through a link and
// under a name of another case) and how it says why it opened nothing.
#include "platform/WhFileRead.h"
#include "tests/fixtures/WhTempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

TEST(WhFileRead, ReadsRegularFilesThroughLinksAndSaysWhyItReadsNothingElse) {
  WhTempFolder folder;
  const std::string file = folder.Write("Data/Maps/Isle.lt", "LT3 bytes");
  fs::create_symlink(file, folder.File("link.lt"));
  fs::create_symlink(folder.File("nothing"), folder.File("dangling.lt"));
  ASSERT_EQ(::mkfifo(folder.File("pipe.lt").c_str(), 0600), 0);

  std::vector<unsigned char> out;
  for (const std::string& name : {file, folder.File("link.lt"), folder.File("data/maps/isle.LT")}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(WhReadFile(name, 9, out), WhReadStatus::Ok);
    EXPECT_EQ(std::string(out.begin(), out.end()), "LT3 bytes");
    // The open form leaves the file blocking, as any stream.
    std::FILE* f = WhOpenRegularFile(name, 9);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fgetc(f), 'L');
    std::fclose(f);
  }
  struct Case {
    std::string Name;
    std::size_t Cap;
    WhReadStatus Status;
    int Errno;
  };
  const Case cases[] = {
      {file, 8, WhReadStatus::TooLarge, EFBIG},
      {folder.File("Data"), 1 << 20, WhReadStatus::NotRegular, EISDIR},
      {folder.File("pipe.lt"), 1 << 20, WhReadStatus::NotRegular, EINVAL},
      {"/dev/zero", 1 << 20, WhReadStatus::NotRegular, EINVAL},
      {folder.File("dangling.lt"), 1 << 20, WhReadStatus::Failed, ENOENT},
      {folder.File("missing/isle.lt"), 1 << 20, WhReadStatus::Failed, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    out.assign(3, 'x');
    errno = 0;
    EXPECT_EQ(WhReadFile(c.Name, c.Cap, out), c.Status);
    EXPECT_EQ(errno, c.Errno);
    EXPECT_TRUE(out.empty());
    WhReadStatus status = WhReadStatus::Ok;
    EXPECT_EQ(WhOpenRegularFd(c.Name, c.Cap, &status), -1);
    EXPECT_EQ(status, c.Status);
  }
}

} // namespace
