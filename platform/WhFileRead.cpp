#include "platform/WhFileRead.h"

#include <sys/stat.h>

#include <new>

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
