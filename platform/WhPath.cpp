#include "platform/WhPath.h"

#include "platform/WhFileRead.h"

#include <cstring>

#include <cctype>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace {

bool Exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Finds an entry of folder whose name equals name without regard to case.
bool FindNoCase(const std::string& folder, const std::string& name, std::string& found) {
  DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (d == nullptr) return false;
  bool ok = false;
  while (dirent* e = ::readdir(d)) {
    if (EqualNoCase(e->d_name, name)) {
      found = e->d_name;
      ok = true;
      break;
    }
  }
  ::closedir(d);
  return ok;
}

} // namespace

std::string WhNormalizePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    char n = (c == '\\') ? '/' : c;
    if (n == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(n);
  }
  return out;
}

std::string WhResolvePath(std::string_view path) {
  std::string norm = WhNormalizePath(path);
  if (norm.empty() || Exists(norm)) return norm;

  std::vector<std::string> parts;
  size_t start = 0;
  bool absolute = norm[0] == '/';
  if (absolute) start = 1;
  while (start <= norm.size()) {
    size_t slash = norm.find('/', start);
    if (slash == std::string::npos) slash = norm.size();
    parts.emplace_back(norm.substr(start, slash - start));
    start = slash + 1;
  }

  std::string cur = absolute ? "/" : "";
  bool matching = true;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part.empty()) {
      // trailing slash
      continue;
    }
    std::string candidate = cur + part;
    if (matching && part != "." && part != ".." && !Exists(candidate)) {
      std::string found;
      if (FindNoCase(cur.empty() ? "." : cur, part, found)) {
        candidate = cur + found;
      } else {
        matching = false; // the rest does not exist yet: keep it as given
      }
    }
    cur = candidate;
    if (i + 1 < parts.size()) cur += '/';
  }
  return cur;
}

FILE* WhOpenFile(std::string_view path, const char* mode) {
  // Reading has one way in, which refuses anything but a regular file.
  if (mode != nullptr && mode[0] == 'r' && std::strchr(mode, '+') == nullptr)
    return WhOpenRegularFile(path, WhStreamedFileCap);
  std::string real = WhResolvePath(path);
  if (real.empty()) return nullptr;
  return std::fopen(real.c_str(), mode);
}

std::string WhPathFolder(std::string_view path) {
  size_t pos = path.find_last_of("/\\");
  if (pos == std::string_view::npos) return std::string();
  return std::string(path.substr(0, pos + 1));
}

std::string WhPathFileName(std::string_view path) {
  size_t pos = path.find_last_of("/\\");
  if (pos == std::string_view::npos) return std::string(path);
  return std::string(path.substr(pos + 1));
}

std::string WhJoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string out(folder);
  if (out.back() != '/' && out.back() != '\\') out += '/';
  size_t skip = 0;
  while (skip < name.size() && (name[skip] == '/' || name[skip] == '\\')) ++skip;
  out.append(name.substr(skip));
  return out;
}

bool WhIsPathInsideFolder(std::string_view path, std::string_view folder) {
  if (path.empty() || path[0] == '/' || path[0] == '\\') return false;
  // A drive, or a drive-relative name ("C:x" is on drive C whatever follows).
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) return false;
  for (std::size_t at = 0; at <= path.size();) {
    std::size_t end = path.find_first_of("/\\", at);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(at, end - at) == "..") return false;
    at = end + 1;
  }
  if (folder.empty()) return true;
  // The name alone cannot tell where it leads: a folder link (or a file link) inside the folder takes it
  // anywhere. Both sides are followed to their real paths, the way a later open follows them, and the
  // name's must lie within the folder's; whatever cannot be followed is refused.
  std::error_code error;
  const std::filesystem::path base = std::filesystem::weakly_canonical(WhResolvePath(folder), error);
  if (error || base.empty()) return false;
  const std::filesystem::path real = std::filesystem::weakly_canonical(WhResolvePath(WhJoinPath(folder, path)), error);
  if (error) return false;
  const std::filesystem::path inner = real.lexically_relative(base);
  return !inner.empty() && *inner.begin() != "..";
}
