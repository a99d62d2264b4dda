/*
 * Carries out Win32-style file and folder calls with POSIX ones and keeps their outcome in a
 * per-thread error code. A path first goes through RealPath, which rejects a null or empty name
 * and yields the path given to the system. Calls then end in Fail or Succeed, whose return value
 * is also the call's own result, so result and code are set together; WhFileExists is the
 * exception and leaves the code alone for a missing entry. Entries are examined with lstat, so a
 * symbolic link is judged as itself, except in WhGetLastWriteTime. Only copying is handed to
 * WhFileReplacement.
 */
#include "platform/WhFileSystem.h"

#include "platform/WhFileReplacement.h"
#include "platform/WhPath.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One code per thread, so a failure on another thread cannot overwrite it before the caller reads
// it.
thread_local DWORD t_LastError = 0;

// Takes errno as an argument so that it is read before any later library call can change it. The
// false it returns also serves as FALSE in the BOOL functions.
bool Fail(int err) {
  t_LastError = WhWin32ErrorFromErrno(err);
  return false;
}

// Clears the code of an earlier failure, so after these calls GetLastError describes the latest
// one.
bool Succeed() {
  t_LastError = ERROR_SUCCESS;
  return true;
}

// The real path of an engine path; false (ERROR_INVALID_PARAMETER) for a null or empty one.
bool RealPath(const char* path, std::string& real) {
  if (path == nullptr || path[0] == '\0') {
    // No errno exists for this case, so the code is stored directly; callers return at once and
    // must not call Fail, which would overwrite it.
    t_LastError = ERROR_INVALID_PARAMETER;
    return false;
  }
  // With a slash left at the end, lstat would follow a link to a folder instead of describing the
  // link. The size check keeps the root: "a//" becomes "a", but "/" stays.
  real = WhResolvePath(path);
  // A trailing slash names the folder itself.
  while (real.size() > 1 && real.back() == '/') real.pop_back();
  return true;
}

// Needs the result of lstat, since stat never reports a link. A link yields its one flag alone;
// otherwise flags add up, so a folder of mode 0555 gives 0x11. NORMAL stands only when no other
// flag does, as for a file of mode 0644.
DWORD AttributesOf(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return FILE_ATTRIBUTE_REPARSE_POINT;
  DWORD a = 0;
  if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
  if ((st.st_mode & S_IWUSR) == 0) a |= FILE_ATTRIBUTE_READONLY;
  return a != 0 ? a : FILE_ATTRIBUTE_NORMAL;
}

struct ErrorText {
  DWORD Code;
  const char* Text;
};

// A code added to the header needs a row here, or its text falls back to "Unknown error".
const ErrorText kErrorTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough storage is available to process this command."},
    {ERROR_WRITE_PROTECT, "The media is write protected."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_READ_FAULT, "The system cannot read from the specified device."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_BUSY, "The requested resource is in use."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_DIRECTORY, "The directory name is invalid."},
    {ERROR_CANT_ACCESS_FILE, "The file cannot be accessed by the system."},
    {ERROR_CANT_RESOLVE_FILENAME, "The name of the file cannot be resolved by the system."},
};

} // namespace

DWORD GetLastError() { return t_LastError; }

void SetLastError(DWORD code) { t_LastError = code; }

// Several errno values share a code, so the mapping cannot be reversed. ENOENT gives
// ERROR_FILE_NOT_FOUND even when a parent folder is what is missing, because errno does not tell
// the two apart.
DWORD WhWin32ErrorFromErrno(int err) {
  switch (err) {
  case 0: return ERROR_SUCCESS;
  case ENOENT: return ERROR_FILE_NOT_FOUND;
  case ENOTDIR: return ERROR_PATH_NOT_FOUND;
  case EACCES:
  case EPERM:
  case EISDIR: return ERROR_ACCESS_DENIED;
  case EEXIST: return ERROR_ALREADY_EXISTS;
  case ENOSPC:
  // A copy whose source exceeds the size cap fails with EFBIG and so is reported as a full disk.
  case EFBIG:
  case EDQUOT: return ERROR_DISK_FULL;
  case EROFS: return ERROR_WRITE_PROTECT;
  case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
  case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
  case EMFILE:
  case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
  case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
  case EBUSY: return ERROR_BUSY;
  case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
  case EINVAL: return ERROR_INVALID_PARAMETER;
  case EIO: return ERROR_GEN_FAILURE;
  default: return ERROR_READ_FAULT;
  }
}

std::string WhSystemErrorText(DWORD code) {
  for (const ErrorText& e : kErrorTexts) {
    if (e.Code == code) return e.Text;
  }
  char text[64];
  std::snprintf(text, sizeof text, "Unknown error %u.", static_cast<unsigned>(code));
  return text;
}

BOOL CreateDirectoryA(const char* path, void*) {
  std::string real;
  if (!RealPath(path, real)) return FALSE;
  // Makes the last component only; a missing parent fails with ENOENT. The process's umask can
  // take bits away from 0755.
  if (::mkdir(real.c_str(), 0755) != 0) return Fail(errno);
  return Succeed();
}

BOOL RemoveDirectoryA(const char* path) {
  std::string real;
  if (!RealPath(path, real)) return FALSE;
  struct stat st;
  if (::lstat(real.c_str(), &st) != 0) return Fail(errno);
  // Checked ahead of rmdir so that a file or link gives ERROR_DIRECTORY; rmdir's own ENOTDIR would
  // become ERROR_PATH_NOT_FOUND.
  if (!S_ISDIR(st.st_mode)) {
    t_LastError = ERROR_DIRECTORY;
    return FALSE;
  }
  if (::rmdir(real.c_str()) != 0) return Fail(errno);
  return Succeed();
}

BOOL DeleteFileA(const char* path) {
  std::string real;
  if (!RealPath(path, real)) return FALSE;
  struct stat st;
  if (::lstat(real.c_str(), &st) != 0) return Fail(errno);
  if (S_ISDIR(st.st_mode)) return Fail(EACCES);
  if (::unlink(real.c_str()) != 0) return Fail(errno);
  return Succeed();
}

BOOL CopyFileA(const char* source, const char* target, BOOL failIfExists) {
  std::string from, to;
  if (!RealPath(source, from) || !RealPath(target, to)) return FALSE;
  if (failIfExists) {
    struct stat tt;
    // lstat makes a link with a missing target count as existing too.
    if (::lstat(to.c_str(), &tt) == 0) {
      t_LastError = ERROR_FILE_EXISTS;
      return FALSE;
    }
  }
  // The bytes go to a new file beside the target, which then replaces the
  // target in one step: a failed copy leaves an existing target as it was.
  WhFileReplacement copy;
  // The steps stop at the first failure, and the new file is removed when copy goes out of scope
  // uncommitted. EIO stands in when errno is 0, so that a failure never carries ERROR_SUCCESS.
  if (!copy.Open(to) || !copy.WriteFrom(from) || !copy.Commit()) return Fail(errno != 0 ? errno : EIO);
  return Succeed();
}

BOOL MoveFileExA(const char* source, const char* target, DWORD flags) {
  std::string from, to;
  if (!RealPath(source, from) || !RealPath(target, to)) return FALSE;
  struct stat tt;
  if (::lstat(to.c_str(), &tt) == 0) {
    if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) {
      t_LastError = ERROR_ALREADY_EXISTS;
      return FALSE;
    }
    // Refuses any folder as target, even an empty one that rename could replace with another
    // folder.
    if (S_ISDIR(tt.st_mode)) return Fail(EACCES);
  }
  // Nothing is copied here: a move to another file system fails with EXDEV, which falls to the
  // mapping's default code.
  if (::rename(from.c_str(), to.c_str()) != 0) return Fail(errno);
  return Succeed();
}

DWORD GetFileAttributesA(const char* path) {
  std::string real;
  if (!RealPath(path, real)) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  if (::lstat(real.c_str(), &st) != 0) {
    Fail(errno);
    // This value has every bit set, so callers must compare against it before testing single
    // flags.
    return INVALID_FILE_ATTRIBUTES;
  }
  Succeed();
  return AttributesOf(st);
}

BOOL SetFileAttributesA(const char* path, DWORD attributes) {
  std::string real;
  if (!RealPath(path, real)) return FALSE;
  struct stat st;
  if (::lstat(real.c_str(), &st) != 0) return Fail(errno);
  if (S_ISLNK(st.st_mode)) return Succeed(); // chmod would change the link's target
  // Keeps the permission bits without the file type. READONLY clears three write bits but its
  // removal restores only the owner's: 0664 becomes 0444, then 0644.
  mode_t mode = st.st_mode & 07777;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  else mode |= S_IWUSR;
  if (::chmod(real.c_str(), mode) != 0) return Fail(errno);
  return Succeed();
}

bool WhFindFiles(const char* folder, std::vector<WhFindData>& entries) {
  // Emptied first, so a failing call leaves no entries of an earlier listing.
  entries.clear();
  std::string real;
  if (!RealPath(folder, real)) return false;
  DIR* d = ::opendir(real.c_str());
  if (d == nullptr) return Fail(errno);
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    std::string full = real + "/" + e->d_name;
    if (::lstat(full.c_str(), &st) != 0) continue; // gone meanwhile
    WhFindData data;
    data.Name = e->d_name;
    data.Attributes = AttributesOf(st);
    data.LastWriteTime = static_cast<std::int64_t>(st.st_mtime);
    data.Size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    entries.push_back(std::move(data));
  }
  ::closedir(d);
  // readdir promises no order. Names compare byte by byte, so "B" comes before "a".
  std::sort(entries.begin(), entries.end(), [](const WhFindData& a, const WhFindData& b) { return a.Name < b.Name; });
  return Succeed();
}

bool WhGetLastWriteTime(const char* path, std::int64_t& seconds) {
  std::string real;
  if (!RealPath(path, real)) return false;
  struct stat st;
  // Follows links, so the time is that of the file pointed to, and a link with a missing target
  // fails.
  if (::stat(real.c_str(), &st) != 0) return Fail(errno);
  seconds = static_cast<std::int64_t>(st.st_mtime);
  return Succeed();
}

bool WhFileExists(const char* path) {
  std::string real;
  if (!RealPath(path, real)) return false;
  struct stat st;
  return ::lstat(real.c_str(), &st) == 0;
}
