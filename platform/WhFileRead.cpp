#include "platform/WhFileRead.h"

#include "platform/WhPath.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

namespace {

// Why a file of this kind and size is refused, or Ok; errno is set to match.
WhReadStatus Refusal(const struct stat& st, std::uint64_t maxBytes) {
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return WhReadStatus::NotRegular;
  }
  if (!S_ISREG(st.st_mode) || st.st_size < 0) {
    errno = EINVAL;
    return WhReadStatus::NotRegular;
  }
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    errno = EFBIG;
    return WhReadStatus::TooLarge;
  }
  return WhReadStatus::Ok;
}

int OpenRegular(std::string_view path, std::uint64_t maxBytes, WhReadStatus& status) {
  status = WhReadStatus::Failed;
  const std::string real = WhResolvePath(path);
  if (real.empty()) {
    errno = ENOENT;
    return -1;
  }
  // The kind first, so that a device is never opened at all (an open may
  // have effects of its own); then the open that cannot block, and the kind
  // of what was opened, in case the name changed between the two.
  struct stat st;
  if (::stat(real.c_str(), &st) != 0) return -1;
  if ((status = Refusal(st, maxBytes)) != WhReadStatus::Ok) return -1;
  status = WhReadStatus::Failed;
  const int fd = ::open(real.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  int flags;
  if (::fstat(fd, &st) != 0 || (status = Refusal(st, maxBytes)) != WhReadStatus::Ok ||
      (flags = ::fcntl(fd, F_GETFL)) < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int err = errno;
    ::close(fd);
    if (status == WhReadStatus::Ok) status = WhReadStatus::Failed;
    errno = err;
    return -1;
  }
  return fd;
}

} // namespace

int WhOpenRegularFd(std::string_view path, std::uint64_t maxBytes, WhReadStatus* status) {
  WhReadStatus why;
  const int fd = OpenRegular(path, maxBytes, why);
  if (status != nullptr) *status = why;
  return fd;
}

std::FILE* WhOpenRegularFile(std::string_view path, std::uint64_t maxBytes, WhReadStatus* status) {
  WhReadStatus why;
  const int fd = OpenRegular(path, maxBytes, why);
  std::FILE* file = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
  if (fd >= 0 && file == nullptr) {
    const int err = errno;
    ::close(fd);
    errno = err;
    why = WhReadStatus::Failed;
  }
  if (status != nullptr) *status = why;
  return file;
}

WhReadStatus WhReadFile(std::string_view path, std::size_t maxBytes, std::vector<unsigned char>& out) {
  out.clear();
  WhReadStatus status;
  std::FILE* file = WhOpenRegularFile(path, maxBytes, &status);
  if (file == nullptr) return status;
  status = WhReadRegularFile(file, maxBytes, out);
  std::fclose(file);
  return status;
}

bool WhRegularFileSize(std::FILE* file, std::uint64_t& size) {
  struct stat st;
  if (file == nullptr || ::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

WhReadStatus WhReadRegularFile(std::FILE* file, std::size_t maxBytes, std::vector<unsigned char>& out) {
  out.clear();
  struct stat st;
  if (file == nullptr || ::fstat(::fileno(file), &st) != 0) return WhReadStatus::Failed;
  if (!S_ISREG(st.st_mode)) return WhReadStatus::NotRegular;
  if (st.st_size < 0) return WhReadStatus::Failed;
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return WhReadStatus::TooLarge;
  if (std::fseek(file, 0, SEEK_SET) != 0) return WhReadStatus::Failed;
  // Sized from the system's answer, then read to the end: a file changed since
  // may be shorter or longer, never past the cap.
  try {
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t have = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), file);
    if (have < out.size()) {
      out.resize(have);
    } else {
      unsigned char block[65536];
      for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0; have += got) {
        if (got > maxBytes - have) {
          out.clear();
          return WhReadStatus::TooLarge;
        }
        out.insert(out.end(), block, block + got);
      }
    }
  } catch (const std::bad_alloc&) {
    out.clear();
    return WhReadStatus::Failed;
  }
  if (std::ferror(file)) {
    out.clear();
    return WhReadStatus::Failed;
  }
  return WhReadStatus::Ok;
}
