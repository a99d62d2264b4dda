#include "platform/WhFileReplacement.h"

#include "platform/WhFileRead.h"
#include "platform/WhPath.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <set>
#include <signal.h>
#include <unordered_set>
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
constexpr const char TemporaryEnd[] = ".whnew~"; // the mark of the engine's own new files (see ParseTemporary)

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

// The parts of a new file's name: "." target stem "." writer "-" suffix
// TemporaryEnd, the writer being the process id of the process that made it.
// The end is the engine's own mark: the archive refuses slot and game file names
// of this shape, so a name of it is never anything but a new file (or a save's
// folder) of the engine, and only such names are ever swept. Names that merely
// end in ".tmp" are left alone, whatever their shape.
struct TemporaryName {
  std::string_view Stem;
  long Writer = 0;
};

bool IsSuffixDigit(char c) { return c != '\0' && std::strchr(SuffixDigits, c) != nullptr; }

bool ParseTemporary(std::string_view entry, TemporaryName& out) {
  const std::size_t endLength = sizeof TemporaryEnd - 1;
  if (entry.size() < 1 + 1 + 2 + SuffixLength + endLength + 1 || entry[0] != '.' || entry.substr(entry.size() - endLength) != TemporaryEnd) return false;
  std::string_view rest = entry.substr(1, entry.size() - 1 - endLength); // stem "." writer "-" suffix
  const std::string_view suffix = rest.substr(rest.size() - SuffixLength);
  for (char c : suffix)
    if (!IsSuffixDigit(c)) return false;
  rest.remove_suffix(SuffixLength);
  if (rest.empty() || rest.back() != '-') return false;
  rest.remove_suffix(1);
  std::size_t digits = 0;
  while (digits < rest.size() && digits < 10 && std::isdigit(static_cast<unsigned char>(rest[rest.size() - 1 - digits]))) ++digits;
  if (digits == 0 || digits == rest.size()) return false;
  long writer = 0;
  for (char c : rest.substr(rest.size() - digits)) writer = writer * 10 + (c - '0');
  rest.remove_suffix(digits);
  out.Writer = writer;
  if (rest.size() < 2 || rest.back() != '.') return false;
  out.Stem = rest.substr(0, rest.size() - 1);
  return true;
}

// The part of the target's name that its new files carry: all of it, unless the
// new file's name would then pass the longest name a folder entry may have.
std::string_view TemporaryStem(std::string_view name) {
  constexpr std::size_t longest = NAME_MAX - (2 + 11 + SuffixLength + sizeof TemporaryEnd - 1);
  return name.substr(0, std::min(name.size(), longest));
}

// The new files this process has open, by path: a name carrying this process's
// id that is not among them was left by an earlier process that had the same id.
std::mutex& LiveMutex() {
  static std::mutex m;
  return m;
}

std::set<std::string>& LiveTemporaries() {
  static std::set<std::string> live;
  return live;
}

void NoteLive(const std::string& path, bool live) {
  std::lock_guard<std::mutex> lock(LiveMutex());
  if (live) LiveTemporaries().insert(path);
  else LiveTemporaries().erase(path);
}

// True when the writer that made the new file may still be at work on it.
bool WriterMayBeAtWork(long writer, const std::string& path) {
  if (writer <= 0) return false; // no process: nobody is at work on it
  if (writer == static_cast<long>(::getpid())) {
    std::lock_guard<std::mutex> lock(LiveMutex());
    return LiveTemporaries().count(path) != 0;
  }
  return ::kill(static_cast<pid_t>(writer), 0) == 0 || errno != ESRCH;
}

// Removes the entry of folder d named name when it is a new file that a writer
// which never finished left behind: a regular file, stale, whose writer is gone.
void RemoveIfStale(int dirFd, const std::string& folder, const char* name, std::time_t now) {
  TemporaryName parsed;
  if (!ParseTemporary(name, parsed)) return;
  struct stat st;
  if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return;
  if (now - st.st_mtime < WhFileReplacement::StaleAge) return;
  if (WriterMayBeAtWork(parsed.Writer, FolderOrHere(folder) + "/" + name)) return;
  ::unlinkat(dirFd, name, 0);
}

// A folder the process has written into: its stale new files were removed when
// it was first written into this session, and the names then found are kept as
// hashes of their lower-case forms, so that a new name is known to have no
// entry differing from it only in case without the folder being listed again.
struct FolderNames {
  std::unordered_set<std::uint64_t> Lower;
};

std::uint64_t LowerHash(std::string_view name) {
  std::uint64_t h = 14695981039346656037ull; // FNV-1a
  for (char c : name) {
    h ^= static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
    h *= 1099511628211ull;
  }
  return h;
}

std::mutex& FoldersMutex() {
  static std::mutex m;
  return m;
}

std::map<std::string, FolderNames>& Folders() {
  static std::map<std::string, FolderNames> folders;
  return folders;
}

// Lists the folder once: every stale new file goes, and the names are noted.
void ListFolder(const std::string& folder, FolderNames* names) {
  DIR* d = ::opendir(FolderOrHere(folder).c_str());
  if (d == nullptr) return;
  const std::time_t now = std::time(nullptr);
  while (dirent* e = ::readdir(d)) {
    if (names != nullptr) names->Lower.insert(LowerHash(e->d_name));
    RemoveIfStale(::dirfd(d), folder, e->d_name, now);
  }
  ::closedir(d);
}

// The real path of the target named path: its folder resolved as every data name
// is, and its name matched without regard to case against the folder's entries,
// which are listed only at the first write into that folder.
std::string ResolveTarget(std::string_view path) {
  const std::string norm = WhNormalizePath(path);
  if (norm.empty()) return norm;
  const std::string name = WhPathFileName(norm);
  std::string folder = WhPathFolder(norm);
  if (!folder.empty() && folder != "/") folder = WhResolvePath(folder.substr(0, folder.size() - 1)) + "/";
  const int saved = errno;
  bool maybe = false;
  {
    std::lock_guard<std::mutex> lock(FoldersMutex());
    auto found = Folders().find(folder);
    if (found == Folders().end()) {
      found = Folders().emplace(folder, FolderNames()).first;
      ListFolder(folder, &found->second);
    }
    maybe = found->second.Lower.count(LowerHash(name)) != 0;
  }
  errno = saved;
  const std::string direct = folder + name;
  struct stat st;
  if (!maybe || name.empty() || name == "." || name == ".." || ::lstat(direct.c_str(), &st) == 0) return direct;
  return WhResolvePath(direct); // an entry in another case, or the rare name that shares its hash
}

void NoteWritten(const std::string& target) {
  const std::string folder = WhPathFolder(target);
  std::lock_guard<std::mutex> lock(FoldersMutex());
  auto found = Folders().find(folder);
  if (found != Folders().end()) found->second.Lower.insert(LowerHash(WhPathFileName(target)));
}

// A folder opened to flush its entries: opened before a rename is made in it,
// so that a folder that cannot be flushed fails the write before anything of
// it stands under the target's name.
int OpenFolderForSync(const std::string& folder) { return ::open(FolderOrHere(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// Flushes the folder's entries (a rename just made in it) to the disk and closes
// it; false (errno set) when that failed. File systems that cannot flush a
// folder have nothing to flush.
bool SyncOpenFolder(int fd) {
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
  const int err = errno;
  ::close(fd);
  errno = err;
  return ok;
}

bool SyncFolder(const std::string& folder) { return SyncOpenFolder(OpenFolderForSync(folder)); }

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
  Target = ResolveTarget(path);
  const std::string name = WhPathFileName(Target);
  if (name.empty() || name == "." || name == "..") {
    errno = EINVAL;
    return false;
  }
  if (!IsReplaceable(Target)) return false;
  const std::string folder = WhPathFolder(Target);
  for (int attempt = 0; attempt < MaxAttempts; ++attempt) {
    // Beside the target, so that the rename stays within one file system.
    std::string candidate = folder + WhNewTemporaryName(name);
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
    NoteLive(Temporary, true);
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
  const bool copied = WriteFromFd(in, maxBytes);
  const int err = errno;
  ::close(in);
  errno = err;
  return copied;
}

bool WhFileReplacement::WriteFromFd(int in, std::uint64_t maxBytes) {
  if (File_p == nullptr) return false;
  struct stat st;
  if (::fstat(in, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EACCES;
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
    if (r < 0) return false;
    if (r == 0) break;
    if (static_cast<std::uint64_t>(r) > maxBytes - copied) {
      Failed_b = true;
      Error = EFBIG;
      errno = EFBIG;
      return false;
    }
    copied += static_cast<std::uint64_t>(r);
    if (!Write(buffer, static_cast<std::size_t>(r))) break;
  }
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
    ForgetTemporary();
    errno = err != 0 ? err : EIO;
  }
  return ok;
}

bool WhFileReplacement::Commit() {
  WhFileReplacement* self = this;
  return CommitAll(&self, 1);
}

bool WhFileReplacement::CommitAll(WhFileReplacement* const* files, std::size_t count) {
  const auto removeFrom = [&](std::size_t first, int err) {
    for (std::size_t i = first; i < count; ++i) files[i]->Abandon();
    errno = err != 0 ? err : EIO;
    return false;
  };
  for (std::size_t i = 0; i < count; ++i) {
    if (files[i]->Temporary.empty() || !files[i]->Finish()) return removeFrom(0, errno);
  }
  // The renames last only once their folders are flushed: a folder that cannot
  // be opened for that fails the write before any rename; one whose flush fails
  // after them fails the write too (what stands at the targets is then not
  // known to last), as a failed flush of a file does. Each folder is flushed
  // once, after the last rename, so that a failing flush finds every file new.
  std::map<std::string, int> folders;
  const auto closeFolders = [&folders] {
    for (const auto& [name, fd] : folders) ::close(fd);
  };
  for (std::size_t i = 0; i < count; ++i) {
    const std::string folder = WhPathFolder(files[i]->Target);
    if (folders.count(folder) != 0) continue;
    const int fd = OpenFolderForSync(folder);
    if (fd < 0) {
      const int err = errno;
      closeFolders();
      return removeFrom(0, err);
    }
    folders.emplace(folder, fd);
  }
  for (std::size_t i = 0; i < count; ++i) {
    WhFileReplacement& file = *files[i];
    // rename replaces a link at the target rather than following it.
    if (!IsReplaceable(file.Target) || ::rename(file.Temporary.c_str(), file.Target.c_str()) != 0) {
      const int err = errno;
      closeFolders();
      return removeFrom(i, err);
    }
    NoteWritten(file.Target);
    file.ForgetTemporary();
  }
  bool ok = true;
  int err = 0;
  for (const auto& [name, fd] : folders) {
    if (!SyncOpenFolder(fd) && ok) {
      ok = false;
      err = errno;
    }
  }
  errno = ok ? 0 : (err != 0 ? err : EIO);
  return ok;
}

void WhFileReplacement::Abandon() {
  if (File_p != nullptr) std::fclose(File_p);
  File_p = nullptr;
  if (!Temporary.empty()) ::unlink(Temporary.c_str());
  ForgetTemporary();
}

void WhFileReplacement::ForgetTemporary() {
  if (!Temporary.empty()) NoteLive(Temporary, false);
  Temporary.clear();
}

bool WhIsReplacementTemporary(std::string_view name) {
  TemporaryName parsed;
  return ParseTemporary(name, parsed);
}

std::string WhNewTemporaryName(std::string_view name) {
  std::string out(1, '.');
  out.append(TemporaryStem(name));
  out += '.';
  out += std::to_string(static_cast<long>(::getpid()));
  out += '-';
  out += FreshSuffix();
  out += TemporaryEnd;
  return out;
}

bool WhSyncFolder(const std::string& folder) { return SyncFolder(folder); }

void WhForgetFolderNames(const std::string& folder) {
  std::string key = folder;
  if (!key.empty() && key.back() != '/') key += '/';
  std::lock_guard<std::mutex> lock(FoldersMutex());
  Folders().erase(key);
}

void WhNoteLiveTemporary(const std::string& path, bool live) { NoteLive(path, live); }

bool WhIsLeftBehind(const std::string& folder, std::string_view entry) {
  TemporaryName parsed;
  if (!ParseTemporary(entry, parsed)) return false;
  const std::string path = WhJoinPath(FolderOrHere(folder), entry);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  if (std::time(nullptr) - st.st_mtime < WhFileReplacement::StaleAge) return false;
  return !WriterMayBeAtWork(parsed.Writer, path);
}

void WhSweepLeftBehind(const std::string& folder, int depth) {
  DIR* d = ::opendir(FolderOrHere(folder).c_str());
  if (d == nullptr) return;
  const int saved = errno;
  const std::time_t now = std::time(nullptr);
  std::vector<std::string> inner;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    bool folderEntry = e->d_type == DT_DIR;
    struct stat st;
    if (e->d_type == DT_UNKNOWN && ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) folderEntry = S_ISDIR(st.st_mode);
    if (folderEntry) {
      if (depth > 0) inner.emplace_back(e->d_name);
      continue;
    }
    if (e->d_type == DT_REG || e->d_type == DT_UNKNOWN) RemoveIfStale(::dirfd(d), folder, e->d_name, now);
  }
  ::closedir(d);
  // Folders are entered by their names as listed (d_type says what the entry itself is: a link is never entered).
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  for (const std::string& name : inner) WhSweepLeftBehind(base + name, depth - 1);
  errno = saved;
}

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
