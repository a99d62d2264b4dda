// Writes the demo's random-map inputs beside its schema: the name table
// coast.tt, the height-shape bitmaps and the layer images of coast.pls, into
// <data>/plscripts/.
#include "tests/fixtures/WhLandscapeFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Builds each output whole in memory and hands it to one writer: height shapes come from functions
// over a square, layer images from a base colour varied by lattice noise, and the text files from
// literals. The noise depends only on coordinates and a fixed seed, so a rerun repeats the same
// pattern. A failed write doesn't stop the later ones; main carries the failure along and turns it
// into the exit code. The plscripts folder must exist beforehand, because opening a stream creates
// no directories.
bool WriteFile(const std::string& path, const std::string& bytes) {
  // Binary mode keeps Windows from expanding line feeds, which would corrupt the bitmaps.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool WriteBmp(const std::string& path, int size, const std::function<double(double u, double v)>& height) {
  // height(u, v) over -1 to 1 gives -1 (deepest) to 1 (highest); byte 127 is no change.
  const std::vector<unsigned char> bmp = WhMakeShapeBmp(size, size, [&](int x, int y) {
    // Half a pixel is added to sample at pixel centres, which keeps the shape symmetrical: at size
    // 32, x = 0 gives -0.96875 and x = 31 gives 0.96875.
    const double u = 2.0 * (x + 0.5) / size - 1.0;
    const double v = 2.0 * (y + 0.5) / size - 1.0;
    const double h = std::clamp(height(u, v), -1.0, 1.0);
    // Heights -1, 0 and 1 become bytes 0, 127 and 254, so 255 is never written.
    return static_cast<std::uint8_t>(std::lround(127.0 + h * 127.0));
  });
  return WriteFile(path, std::string(bmp.begin(), bmp.end()));
}

double Dome(double u, double v) {
  const double r = std::sqrt(u * u + v * v);
  // A raised cosine: 1 at the centre, 0.5 at r = 0.5, and level where it meets 0 at r = 1. The
  // cutoff matters in the corners, where r passes 1 and the cosine would climb again.
  return r >= 1.0 ? 0.0 : 0.5 + 0.5 * std::cos(r * 3.14159265358979);
}

// A smooth value noise in 0 to 1 that repeats every period pixels, so the layer images tile.
double TiledNoise(int x, int y, int period, unsigned seed) {
  auto lattice = [&](int i, int j) {
    // The remainder is taken twice because % keeps the sign in C++: with period 8, -1 becomes 7.
    unsigned h = static_cast<unsigned>((i % period + period) % period) * 73856093u ^
                 static_cast<unsigned>((j % period + period) % period) * 19349663u ^ seed * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (h & 0xFFFF) / 65535.0;
  };
  const double cell = 8.0;
  const double fx = x / cell, fy = y / cell;
  const int i = static_cast<int>(std::floor(fx)), j = static_cast<int>(std::floor(fy));
  const double u = fx - i, v = fy - j;
  // Smoothstep weights have no slope at lattice points, which hides the cell borders.
  const double su = u * u * (3 - 2 * u), sv = v * v * (3 - 2 * v);
  // The period counted in cells must be at least 1, or the remainders below divide by zero. With
  // period 64 it is 8, so x = 60 blends columns 7 and 0, and the right edge meets the left.
  const int p = period / static_cast<int>(cell);
  auto at = [&](int a, int b) { return lattice(a % p, b % p); };
  const double top = at(i, j) + su * (at(i + 1, j) - at(i, j));
  const double bottom = at(i, j + 1) + su * (at(i + 1, j + 1) - at(i, j + 1));
  return top + sv * (bottom - top);
}

// A 64 x 64 layer image: the base colour varied by tiling noise of the given strength, plus fine grain.
bool WriteLayer(const std::string& path, unsigned base, double strength, unsigned seed) {
  constexpr int size = 64;
  const std::vector<unsigned char> bmp = WhMakeColorBmp(size, size, [&](int x, int y) {
    const double n = TiledNoise(x, y, size, seed) - 0.5;
    // Scaling coordinates and period alike gives a lattice point every 2 pixels and still tiles at
    // 64.
    const double grain = TiledNoise(x * 4, y * 4, size * 4, seed + 7) - 0.5;
    std::uint32_t rgb = 0;
    for (int c = 0; c < 3; ++c) {
      // All three channels share one factor, so brightness varies but hue holds. At strength 0.5
      // it stays within 0.6875 to 1.3125, taking a channel of 78 to between 54 and 102.
      const double channel = ((base >> (16 - 8 * c)) & 0xFF) * (1.0 + strength * n + 0.25 * strength * grain);
      // Clamping keeps a channel from spilling into its neighbour's bits.
      rgb |= static_cast<std::uint32_t>(std::clamp(std::lround(channel), 0L, 255L)) << (16 - 8 * c);
    }
    return rgb;
  });
  return WriteFile(path, std::string(bmp.begin(), bmp.end()));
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
  // The call stands before && ok so that it runs even after an earlier failure.
  ok = WriteBmp(folder + "coast_hill.bmp", 32, [](double u, double v) { return Dome(u, v); }) && ok;
  ok = WriteBmp(folder + "coast_bay.bmp", 32, [](double u, double v) { return -Dome(u, v); }) && ok;
  ok = WriteBmp(folder + "coast_ridge.bmp", 48, [](double u, double v) {
    const double along = 1.0 - u * u;
    // The crest follows a sine curve and sinks towards both ends; 0.5 away from it in v, the
    // height is down to about 0.135 of the crest's.
    return along * std::exp(-8.0 * (v - 0.3 * std::sin(u * 3.0)) * (v - 0.3 * std::sin(u * 3.0)));
  }) && ok;
  // Seeds 1 to 5, and 8 to 12 for the grain, never coincide, so no two layers share a pattern.
  ok = WriteLayer(folder + "coast_grass.bmp", 0x4E8A34u, 0.5, 1) && ok;
  ok = WriteLayer(folder + "coast_sand.bmp", 0xD8C48Cu, 0.2, 2) && ok;
  ok = WriteLayer(folder + "coast_rock.bmp", 0x86827Au, 0.7, 3) && ok;
  ok = WriteLayer(folder + "coast_road.bmp", 0x9A7B55u, 0.4, 4) && ok;
  ok = WriteLayer(folder + "coast_water.bmp", 0x2E5E9Au, 0.3, 5) && ok;
  // The map-script template: the builder fills its 54 conversions with the map's values.
  ok = WriteFile(folder + "coast_template.py",
                 "# A generated coast map's scene script (from coast_template.py).\n"
                 "import sys\n\n"
                 "ENTRY_POINT = (%f, %f)\n"
                 "INNER_POINT = (%f, %f, %f)\n"
                 "CAMERA_TARGET = (%f, %f, %f)\n"
                 "KPE1 = (\"%s\", %f, %f, %f)\n"
                 "OPE = (%f, %f, %f)\n"
                 "DOMAIN_CENTER = (%f, %f, %f)\n"
                 "MAGIC = (\"%s\", \"%s\")\n"
                 "DYN_LIGHT_RADIUS = %d\n"
                 "MAP_CENTER = (%f, %f, %f)\n"
                 "SHIELD1 = (\"%s\", %f, %f, %f, %f)\n"
                 "SHIELD2 = (\"%s\", %f, %f, %f, %f)\n"
                 "SHIELD_RADIUS = %f\n"
                 "%sSHADOWS = 1\n"
                 "SUN_DIRECTION = (%f, %f, %f)\n"
                 "SHADOW_COLOR = (%f, %f, %f)\n"
                 "AMBIENT_MUSIC = (\"%s\", %f)\n"
                 "SOLID_GOLEM = (\"%s\", %f, %f, %f, %f)\n"
                 "LIQUID_GOLEM = (\"%s\", %f, %f, %f, %f)\n\n\n"
                 "class CoastScene:\n"
                 "    def InitializeProgress(self, count):\n"
                 "        print('coast map: loading %%d objects' %% count)\n"
                 "        sys.stdout.flush()\n\n"
                 "    def Tick(self):\n"
                 "        return 0\n\n"
                 "    def EndProgress(self):\n"
                 "        print('coast map: loaded')\n"
                 "        sys.stdout.flush()\n\n"
                 "    def InitializeData(self):\n"
                 "        pass\n\n\n"
                 "def Initialize(argument):\n"
                 "    return CoastScene()\n") && ok;
  // The water material template: its one conversion is the water tile's texture.
  ok = WriteFile(folder + "coast_water_tpl",
                 "import globalscript\n\n"
                 "Passability = globalscript.WATER\n"
                 "AcceptCamera = 1\n\n"
                 "def InitMaterial( Mtl ):\n"
                 "\tp = Mtl.GetPass( 0 )\n"
                 "\tp.AddTexture( \"%s\" )\n"
                 "\tp.SetBlendFunc( globalscript.ZBlend_Blend )\n") && ok;
  if (!ok) {
    std::fprintf(stderr, "landscapegen: cannot write into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
