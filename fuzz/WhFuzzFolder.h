// The folder a fuzz target keeps its files in: <temp>/<name>-<process id>, the
// same length and kind of characters in every run. A random name would reach
// the path code as other bytes each run and make two seeded runs explore
// differently. The folder is made new (mode 0700); a name that is taken by
// anything but this user's own folder stops the target.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

inline std::string WhMakeFuzzFolder(const char* name) {
  char pid[32];
  std::snprintf(pid, sizeof(pid), "%010ld", static_cast<long>(::getpid()));
  const std::string path = (std::filesystem::temp_directory_path() / (std::string(name) + "-" + pid)).string();
  if (::mkdir(path.c_str(), 0700) != 0) {
    struct stat st{};
    // Left by an earlier process that had this id: only a real folder of ours is taken over.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) std::abort();
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (::mkdir(path.c_str(), 0700) != 0) std::abort();
  }
  return path;
}
