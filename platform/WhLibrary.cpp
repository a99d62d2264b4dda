/*
 * Carries the Windows library calls over to dlopen, dlsym and dlclose. LoadLibraryA rewrites a
 * bare .dll name as a lib*.so name and tries it beside the running executable before the loader's
 * own search; names with a slash or another ending go to dlopen unchanged. The handle it returns
 * is what the other two functions take.
 */
#include "platform/WhLibrary.h"

#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

std::string ExecutableFolder() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return std::string();
  // readlink writes no terminator, so the length has to come from n.
  std::string p(buf, static_cast<size_t>(n));
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

// Only s is folded to lower case, so suffix must be given in lower case.
bool EndsWithNoCase(const std::string& s, const char* suffix) {
  size_t n = std::char_traits<char>::length(suffix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char a = s[s.size() - n + i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != suffix[i]) return false;
  }
  return true;
}

} // namespace

HMODULE LoadLibraryA(const char* name) {
  if (name == nullptr || name[0] == '\0') return nullptr;
  std::string n(name);
  if (n.find('/') == std::string::npos && EndsWithNoCase(n, ".dll")) {
    // "Sound.DLL" becomes "libSound.so": the ending goes in whatever case, but the rest keeps its
    // case, which dlopen respects.
    std::string file = "lib" + n.substr(0, n.size() - 4) + ".so";
    std::string local = ExecutableFolder() + file;
    if (void* h = ::dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
    return ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  return ::dlopen(n.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* GetProcAddress(HMODULE module, const char* symbol) {
  if (module == nullptr || symbol == nullptr) return nullptr;
  return ::dlsym(module, symbol);
}

BOOL FreeLibrary(HMODULE module) {
  if (module == nullptr) return FALSE;
  return ::dlclose(module) == 0 ? TRUE : FALSE;
}
