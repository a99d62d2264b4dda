#include "platform/WhFileReplacement.h"

#include "platform/WhPath.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A name part no two calls of the process share and another process is
// unlikely to pick; a clash is only a retry (the file is made exclusively).
std::string FreshSuffix() {
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint64_t seed = [] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }();
  std::uint64_t value = seed + 0x9E3779B97F4A7C15ull * (counter.fetch_add(1) + 1) + static_cast<std::uint64_t>(::getpid());
  value ^= value >> 31;
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  for (int k = 0; k < 8; ++k) {
    out += digits[value % 36];
    value /= 36;
  }
  return out;
}

constexpr int MaxAttempts = 64;

} // namespace

WhFileReplacement::~WhFileReplacement() { Abandon(); }

bool WhFileReplacement::Open(std::string_view path) {
  Abandon();
  Failed_b = false;
  Finished_b = false;
  Target = WhResolvePath(path);
  const std::string name = WhPathFileName(Target);
  if (name.empty() || name == "." || name == "..") return false;
  const std::string folder = WhPathFolder(Target);
  for (int attempt = 0; attempt < MaxAttempts; ++attempt) {
    // Beside the target, so that the rename stays within one file system.
    std::string candidate = folder + "." + name + "." + FreshSuffix() + ".tmp";
    // O_EXCL: a name that exists in any form, a dangling link included, is never opened.
    const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    File_p = ::fdopen(fd, "w+b");
    if (File_p == nullptr) {
      ::close(fd);
      ::unlink(candidate.c_str());
      return false;
    }
    Temporary = std::move(candidate);
    return true;
  }
  return false;
}

bool WhFileReplacement::Write(const void* data, std::size_t n) {
  if (File_p == nullptr) return false;
  if (n > 0 && std::fwrite(data, 1, n, File_p) != n) Failed_b = true;
  return !Failed_b;
}

bool WhFileReplacement::Finish() {
  if (File_p == nullptr) return false;
  bool ok = !Failed_b && std::fflush(File_p) == 0 && std::ferror(File_p) == 0;
  if (std::fclose(File_p) != 0) ok = false;
  File_p = nullptr;
  if (!ok) {
    ::unlink(Temporary.c_str());
    Temporary.clear();
    return false;
  }
  Finished_b = true;
  return true;
}

bool WhFileReplacement::Commit() {
  if (!Finished_b && !Finish()) return false;
  Finished_b = false;
  // rename replaces a link at the target rather than following it, and fails on a folder.
  const bool ok = ::rename(Temporary.c_str(), Target.c_str()) == 0;
  if (!ok) ::unlink(Temporary.c_str());
  Temporary.clear();
  return ok;
}

void WhFileReplacement::Abandon() {
  if (File_p == nullptr && !Finished_b) return;
  if (File_p != nullptr) std::fclose(File_p);
  File_p = nullptr;
  Finished_b = false;
  ::unlink(Temporary.c_str());
  Temporary.clear();
}

bool WhReplaceFile(std::string_view path, const void* data, std::size_t size) {
  WhFileReplacement file;
  return file.Open(path) && file.Write(data, size) && file.Commit();
}
