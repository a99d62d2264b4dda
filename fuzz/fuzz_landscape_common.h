// A temporary folder for the landscape fuzz targets, removed at exit, and the
// quiet debug output they run with.
#pragma once

#include "fuzz/WhFuzzFolder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

struct WhLandscapeFuzzFolder {
  std::string Path;
  explicit WhLandscapeFuzzFolder(const char* name) {
    Path = WhMakeFuzzFolder(name);
  }
  ~WhLandscapeFuzzFolder() {
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
  std::string Write(const char* file, std::string_view bytes) const {
    const std::string p = Path + "/" + file;
    FILE* f = std::fopen(p.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
    return p;
  }
};
