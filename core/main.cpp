// Entry point of the executable. The game shell starts here once it exists;
// until then the program checks the data folder and reports what it finds.
#include "platform/WhPath.h"

#include <cstdio>
#include <sys/stat.h>

int main(int, char**) {
  struct stat st;
  const std::string script = WhResolvePath("data/scripts/gamescript.py");
  if (::stat(script.c_str(), &st) != 0) {
    std::fprintf(stderr, "wyrmharbour: the data folder has no game yet (no data/scripts/gamescript.py)\n");
    return 1;
  }
  std::fprintf(stderr, "wyrmharbour: the game shell is not built yet\n");
  return 1;
}
