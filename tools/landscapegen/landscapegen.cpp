// Writes the demo's random-map inputs beside its schema: the name table
// coast.tt and the height-shape bitmaps of coast.pls, into <data>/plscripts/.
#include "tests/fixtures/WhLandscapeFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool WriteBmp(const std::string& path, int size, const std::function<double(double u, double v)>& height) {
  // height(u, v) over -1 to 1 gives -1 (deepest) to 1 (highest); byte 127 is no change.
  const std::vector<unsigned char> bmp = WhMakeShapeBmp(size, size, [&](int x, int y) {
    const double u = 2.0 * (x + 0.5) / size - 1.0;
    const double v = 2.0 * (y + 0.5) / size - 1.0;
    const double h = std::clamp(height(u, v), -1.0, 1.0);
    return static_cast<std::uint8_t>(std::lround(127.0 + h * 127.0));
  });
  return WriteFile(path, std::string(bmp.begin(), bmp.end()));
}

double Dome(double u, double v) {
  const double r = std::sqrt(u * u + v * v);
  return r >= 1.0 ? 0.0 : 0.5 + 0.5 * std::cos(r * 3.14159265358979);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: landscapegen DATA_FOLDER\n");
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/plscripts/";
  bool ok = WriteFile(folder + "coast.tt", WhCrLf("// models the coast's object groups may place\n"
                                                  "pine01 | \"pine tree\"\n"
                                                  "pine02 | \"tall pine\"\n"
                                                  "rock01 | boulder\n"
                                                  "reed01 | reeds\n"));
  ok = WriteBmp(folder + "coast_hill.bmp", 32, [](double u, double v) { return Dome(u, v); }) && ok;
  ok = WriteBmp(folder + "coast_bay.bmp", 32, [](double u, double v) { return -Dome(u, v); }) && ok;
  ok = WriteBmp(folder + "coast_ridge.bmp", 48, [](double u, double v) {
    const double along = 1.0 - u * u;
    return along * std::exp(-8.0 * (v - 0.3 * std::sin(u * 3.0)) * (v - 0.3 * std::sin(u * 3.0)));
  }) && ok;
  if (!ok) {
    std::fprintf(stderr, "landscapegen: cannot write into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
