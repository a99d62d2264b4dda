/*
 * Looks up the user's folder and name; the folder comes from the environment first, the name from
 * the password database first.
 */
#include "platform/WhUserFolder.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool IsFolder(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Keeps a lone "/", so the root does not become an empty path.
std::string StripSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  if (passwd* pw = ::getpwuid(::getuid())) {
    if (pw->pw_dir != nullptr) return pw->pw_dir;
  }
  return std::string();
}
} // namespace

std::string WhGetDocumentsFolder() {
  const char* xdg = std::getenv("XDG_DOCUMENTS_DIR");
  // A relative value is ignored; an absolute one is returned without checking that it exists.
  if (xdg != nullptr && xdg[0] == '/') return StripSlash(xdg);
  std::string home = HomeFolder();
  if (home.empty()) return std::string();
  std::string docs = StripSlash(home) + "/Documents";
  if (IsFolder(docs)) return docs;
  return StripSlash(home);
}

std::string WhGetUserName() {
  // Goes by the effective user ID, whereas HomeFolder goes by the real one.
  if (passwd* pw = ::getpwuid(::geteuid())) {
    if (pw->pw_name != nullptr) return pw->pw_name;
  }
  const char* user = std::getenv("USER");
  return user != nullptr ? user : "";
}
