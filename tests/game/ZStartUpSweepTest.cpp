// New files a killed game left in folders nothing writes into again (a random
// map's materials, a save slot) go when the next game starts, once stale, from
// the data folder's and the user folder's whole trees; younger ones, and those
// of a writer still running, stay. A save cut while it was moved into its slot
// is settled first.
#include "tests/game/ZGameTestHost.h"

#include "game/ZGameManager.h"
#include "platform/WhFileReplacement.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace ZGameTest;

namespace {

namespace fs = std::filesystem;

struct Planted {
  std::string Path;
  bool Removed;
};

std::vector<Planted>& PlantedFiles() {
  static std::vector<Planted> planted;
  return planted;
}

bool g_PlantedBeforeStart = false;

void Plant(const std::string& folder, const std::string& documents) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  const std::string ended = std::to_string(static_cast<long>(child));
  const std::string running = std::to_string(static_cast<long>(::getppid()));
  const std::string user = documents + "/Zimbrel Games/Wyrm Harbour/";
  const std::time_t stale = std::time(nullptr) - WhFileReplacement::StaleAge - 60;
  fs::create_directories(user + "Saves/.SLOT2.whold~");
  fs::create_directories(user + "Saves/.SLOT3.whold~");
  const struct {
    std::string Path;
    std::time_t Time;
    bool Removed;
  } files[] = {
      {folder + "/data/materials/random/.m17.py." + ended + "-k3v9x0aa.whnew~", stale, true},
      {folder + "/data/maps/.coast.ndm." + ended + "-k3v9x0aa.whnew~", stale, true},
      {user + "Saves/SLOT1/.m1.py." + ended + "-k3v9x0aa.whnew~", stale, true},
      {user + ".wh.tester." + ended + "-k3v9x0aa.whnew~", stale, true},
      {folder + "/data/maps/.young.ndm." + ended + "-k3v9x0aa.whnew~", std::time(nullptr), false},
      {folder + "/data/maps/.other.ndm." + running + "-k3v9x0aa.whnew~", stale, false},
  };
  // Two saves cut while they were moved into their slots: before the new one
  // took the slot's name (the old one goes back), and after (the old one goes).
  std::ofstream(user + "Saves/.SLOT2.whold~/SLOT2.whs") << "old save";
  PlantedFiles().push_back({user + "Saves/SLOT2/SLOT2.whs", false});
  PlantedFiles().push_back({user + "Saves/.SLOT2.whold~", true});
  fs::create_directories(user + "Saves/SLOT3");
  std::ofstream(user + "Saves/.SLOT3.whold~/SLOT3.whs") << "old save";
  PlantedFiles().push_back({user + "Saves/.SLOT3.whold~", true});
  for (const auto& f : files) {
    fs::create_directories(fs::path(f.Path).parent_path());
    std::ofstream(f.Path) << "left";
    const timespec times[2] = {{f.Time, 0}, {f.Time, 0}};
    ::utimensat(AT_FDCWD, f.Path.c_str(), times, 0);
    PlantedFiles().push_back({f.Path, f.Removed});
  }
  g_PlantedBeforeStart = true;
}

TEST(StartUpSweep, LeftBehindNewFilesOfTheDataAndUserFoldersGoAtTheStart) {
  BeforeStart(&Plant);
  ASSERT_TRUE(Start());
  BeforeStart(nullptr);
  if (!g_PlantedBeforeStart) {
    // The game of this process started before this case: the sweep it made is run again.
    Plant(Folder(), DocumentsFolder());
    Game().SweepLeftBehindFiles();
  }
  ASSERT_FALSE(PlantedFiles().empty());
  for (const Planted& p : PlantedFiles()) EXPECT_EQ(fs::exists(p.Path), !p.Removed) << p.Path;
}

} // namespace
