#include "platform/WhFileReplacement.h"

#include "platform/WhFileRead.h"
#include "platform/WhPath.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <climits>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int SuffixLength = 8;
constexpr const char SuffixDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr const char TemporaryEnd[] = ".tmp";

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
  std::string out;
  for (int k = 0; k < SuffixLength; ++k) {
    out += SuffixDigits[value % 36];
    value /= 36;
  }
  return out;
}

std::string FolderOrHere(const std::string& folder) { return folder.empty() ? std::string(".") : folder; }

// The target name of a new file's name ("." name "." suffix ".tmp"), or empty
// when entry has another shape.
std::string_view TargetOfTemporary(std::string_view entry) {
  const std::size_t endLength = sizeof TemporaryEnd - 1;
  const std::size_t fixed = 2 + SuffixLength + endLength;
  if (entry.size() <= fixed || entry[0] != '.' || entry.substr(entry.size() - endLength) != TemporaryEnd) return {};
  const std::string_view suffix = entry.substr(entry.size() - endLength - SuffixLength, SuffixLength);
  if (entry[entry.size() - endLength - SuffixLength - 1] != '.') return {};
  for (char c : suffix)
    if (c == '\0' || std::strchr(SuffixDigits, c) == nullptr) return {};
  return entry.substr(1, entry.size() - fixed);
}

// The part of the target's name that its new files carry: all of it, unless the
// new file's name would then pass the longest name a folder entry may have.
std::string_view TemporaryStem(std::string_view name) {
  constexpr std::size_t longest = NAME_MAX - (2 + SuffixLength + sizeof TemporaryEnd - 1);
  return name.substr(0, std::min(name.size(), longest));
}

bool IsTemporaryOf(const char* entry, const std::string& name) { return TargetOfTemporary(entry) == TemporaryStem(name); }

// Removes the new files of the target that a writer which never finished left
// behind (regular files only, and only once they are stale).
void RemoveStaleTemporaries(const std::string& folder, const std::string& name) {
  DIR* d = ::opendir(FolderOrHere(folder).c_str());
  if (d == nullptr) return;
  const std::time_t now = std::time(nullptr);
  const int saved = errno;
  while (dirent* e = ::readdir(d)) {
    if (!IsTemporaryOf(e->d_name, name)) continue;
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (now - st.st_mtime < WhFileReplacement::StaleAge) continue;
    ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
  errno = saved;
}

// Flushes the folder's entries (a rename just made in it) to the disk. File
// systems that cannot flush a folder have nothing to flush.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(FolderOrHere(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// True when what stands at the target may be replaced: nothing, a regular file
// or a symbolic link (itself). A folder, a device, a pipe or a socket is never
// swapped for a file.
bool IsReplaceable(const std::string& target) {
  struct stat st;
  if (::lstat(target.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return true;
  errno = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
  return false;
}

bool SyncFile(int fd) { return ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP; }

// An open of a file written in place: never through a link, never blocking on a
// pipe or a device; the descriptor is kept only for a regular file.
int OpenInPlace(std::string_view path, int flags) {
  const std::string real = WhResolvePath(path);
  if (real.empty()) {
    errno = ENOENT;
    return -1;
  }
  const int fd = ::open(real.c_str(), flags | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::FILE* StreamOf(int fd, const char* mode) {
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, mode);
  if (file == nullptr) ::close(fd);
  return file;
}

constexpr int MaxAttempts = 64;

} // namespace

WhFileReplacement::~WhFileReplacement() { Abandon(); }

bool WhFileReplacement::Open(std::string_view path) {
  Abandon();
  Failed_b = false;
  Error = 0;
  Target = WhResolvePath(path);
  const std::string name = WhPathFileName(Target);
  if (name.empty() || name == "." || name == "..") {
    errno = EINVAL;
    return false;
  }
  if (!IsReplaceable(Target)) return false;
  const std::string folder = WhPathFolder(Target);
  RemoveStaleTemporaries(folder, name);
  for (int attempt = 0; attempt < MaxAttempts; ++attempt) {
    // Beside the target, so that the rename stays within one file system.
    std::string candidate = folder + "." + std::string(TemporaryStem(name)) + "." + FreshSuffix() + TemporaryEnd;
    // O_EXCL: a name that exists in any form, a dangling link included, is never opened.
    const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    File_p = ::fdopen(fd, "w+b");
    if (File_p == nullptr) {
      const int err = errno;
      ::close(fd);
      ::unlink(candidate.c_str());
      errno = err;
      return false;
    }
    Temporary = std::move(candidate);
    return true;
  }
  errno = EEXIST;
  return false;
}

bool WhFileReplacement::Write(const void* data, std::size_t n) {
  if (File_p == nullptr) return false;
  if (n > 0 && !Failed_b && std::fwrite(data, 1, n, File_p) != n) {
    Failed_b = true;
    Error = errno;
  }
  return !Failed_b;
}

bool WhFileReplacement::WriteFrom(std::string_view source, std::uint64_t maxBytes) {
  if (File_p == nullptr) return false;
  WhReadStatus status = WhReadStatus::Ok;
  const int in = WhOpenRegularFd(source, maxBytes, &status); // copied in blocks
  if (in < 0) {
    if (status == WhReadStatus::NotRegular) errno = EACCES; // a folder, a pipe or a device is no file to copy
    return false;
  }
  struct stat st;
  if (::fstat(in, &st) != 0) {
    const int err = errno;
    ::close(in);
    errno = err;
    return false;
  }
  ::fchmod(::fileno(File_p), (st.st_mode & 0777) | S_IWUSR);
  char buffer[65536];
  // The size was checked at the open; a file that grows while it is copied is
  // held to the cap all the same.
  std::uint64_t copied = 0;
  for (;;) {
    const ssize_t r = ::read(in, buffer, sizeof buffer);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      const int err = errno;
      ::close(in);
      errno = err;
      return false;
    }
    if (r == 0) break;
    if (static_cast<std::uint64_t>(r) > maxBytes - copied) {
      ::close(in);
      Failed_b = true;
      Error = EFBIG;
      errno = EFBIG;
      return false;
    }
    copied += static_cast<std::uint64_t>(r);
    if (!Write(buffer, static_cast<std::size_t>(r))) break;
  }
  ::close(in);
  errno = Error;
  return !Failed_b;
}

bool WhFileReplacement::Finish() {
  if (File_p == nullptr) return !Temporary.empty();
  bool ok = !Failed_b;
  int err = Error;
  if (ok && (std::fflush(File_p) != 0 || std::ferror(File_p) != 0 || !SyncFile(::fileno(File_p)))) {
    ok = false;
    err = errno;
  }
  if (std::fclose(File_p) != 0 && ok) {
    ok = false;
    err = errno;
  }
  File_p = nullptr;
  if (!ok) {
    ::unlink(Temporary.c_str());
    Temporary.clear();
    errno = err != 0 ? err : EIO;
  }
  return ok;
}

bool WhFileReplacement::Commit() {
  if (Temporary.empty() || !Finish()) return false;
  // rename replaces a link at the target rather than following it.
  const bool ok = IsReplaceable(Target) && ::rename(Temporary.c_str(), Target.c_str()) == 0;
  const int err = errno;
  if (ok) SyncFolder(WhPathFolder(Target));
  else ::unlink(Temporary.c_str());
  Temporary.clear();
  errno = err;
  return ok;
}

void WhFileReplacement::Abandon() {
  if (File_p != nullptr) std::fclose(File_p);
  File_p = nullptr;
  if (!Temporary.empty()) ::unlink(Temporary.c_str());
  Temporary.clear();
}

bool WhIsReplacementTemporary(std::string_view name) { return !TargetOfTemporary(name).empty(); }

bool WhReplaceFile(std::string_view path, const void* data, std::size_t size) {
  WhFileReplacement file;
  return file.Open(path) && file.Write(data, size) && file.Commit();
}

std::FILE* WhOpenAppendFile(std::string_view path) { return StreamOf(OpenInPlace(path, O_RDWR | O_APPEND), "a+"); }

int WhOpenLogFile(std::string_view path) {
  const int fd = OpenInPlace(path, O_WRONLY);
  // Emptied only now that it is known to be a regular file of its own.
  if (fd >= 0 && ::ftruncate(fd, 0) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}
