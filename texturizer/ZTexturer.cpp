// Our texturizer library. The quads of the grid are cut into square blocks of
// B x B quads, B = ceiling((n - 1) / 11), so that a call makes at most 121
// tiles; each block's tile blends the layer images of its cells. The images are
// sampled in world space and repeat every B / p units (p a whole number, about
// B / 8), so the texels of neighbouring tiles meet without a seam, and the
// layers' weights are the cell layers interpolated across each quad. A block
// whose cells all have one layer gives the same texels as every other such
// block of that layer, so they share one tile (the water grid has one tile).
//
// Layer images are uncompressed BMP files (24-bit or 8-bit palette). Tiles have no alpha: the
// terrain's visibility lives in its vertex colours.
#include "landscape/ZLandscapeBmp.h"
#include "texturizer/ZTexturizerResult.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int kMaxBlocksPerSide = 11;
constexpr float kImageRepeat = 8.0f;  // world units an image should about span
constexpr std::int32_t kMaxGridSize = 1024;
constexpr std::int32_t kMaxTextureSize = 1024;

class ZTexturerResult final : public ZTexturizerResult {
public:
  void Destroy() override { delete this; }
  const std::uint8_t* GetQuadTiles() override { return QuadTiles.data(); }
  std::int32_t GetTileCount() override { return static_cast<std::int32_t>(Tiles.size()); }
  const std::uint8_t* GetTilePixels(std::int32_t tile) override {
    return tile >= 0 && tile < GetTileCount() ? Tiles[static_cast<size_t>(tile)].data() : nullptr;
  }
  std::uint8_t TileHasAlpha(std::int32_t) override { return 0; }
  const float* GetTexCoords() override { return TexCoords.data(); }

  std::vector<std::uint8_t> QuadTiles;
  std::vector<std::vector<std::uint8_t>> Tiles;
  std::vector<float> TexCoords;
};

struct Failure {
  std::string Text;
};

[[noreturn]] void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Fail(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  throw Failure{text};
}

// The image's colour (R, G, B) at (s, t) in repeats of the image, bilinear between texel centres, wrapping.
void SampleImage(const ZLandscapeBmp& image, float s, float t, float* rgb) {
  const float px = (s - std::floor(s)) * static_cast<float>(image.Width) - 0.5f;
  const float py = (t - std::floor(t)) * static_cast<float>(image.Height) - 0.5f;
  const float fx = std::floor(px);
  const float fy = std::floor(py);
  const float ax = px - fx;
  const float ay = py - fy;
  auto wrap = [](int i, int size) { return ((i % size) + size) % size; };
  const int x0 = wrap(static_cast<int>(fx), image.Width);
  const int x1 = wrap(x0 + 1, image.Width);
  const int y0 = wrap(static_cast<int>(fy), image.Height);
  const int y1 = wrap(y0 + 1, image.Height);
  const std::uint8_t* p[4] = {image.Pixel(x0, y0), image.Pixel(x1, y0), image.Pixel(x0, y1), image.Pixel(x1, y1)};
  const float w[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
  for (int c = 0; c < 3; ++c) {
    float sum = 0.0f;
    for (int k = 0; k < 4; ++k) sum += w[k] * static_cast<float>(p[k][2 - c]); // the file keeps blue, green, red
    rgb[c] = sum;
  }
}

class Texturizer {
public:
  Texturizer(std::int32_t textureSize, std::int32_t n, const char* const* names, const std::uint8_t* layers)
      : T(textureSize), N(n), M(n - 1), Layers(layers) {
    if (T < 1 || T > kMaxTextureSize) Fail("texture size %d outside 1 to %d", T, kMaxTextureSize);
    if (N < 2 || N > kMaxGridSize) Fail("grid size %d outside 2 to %d", N, kMaxGridSize);
    if (names == nullptr || layers == nullptr) Fail("no layer names or no layers given");
    while (names[Names.size()] != nullptr) Names.push_back(names[Names.size()]);
    Images.resize(Names.size());
    for (std::int32_t z = 0; z < N; ++z) {
      for (std::int32_t x = 0; x < N; ++x) {
        const std::uint8_t layer = Layer(x, z);
        if (static_cast<size_t>(layer) >= Names.size())
          Fail("cell (%d, %d) has layer %d, but %zu layer images are named", x, z, layer, Names.size());
        LoadImage(layer);
      }
    }
    B = (M + kMaxBlocksPerSide - 1) / kMaxBlocksPerSide;
    Blocks = (M + B - 1) / B;
    const float repeats = std::max(1.0f, std::round(static_cast<float>(B) / kImageRepeat));
    Period = static_cast<float>(B) / repeats;
  }

  ZTexturerResult* Run() {
    auto* result = new ZTexturerResult();
    try {
      MakeTiles(*result);
      MakeTexCoords(*result);
    } catch (...) {
      result->Destroy();
      throw;
    }
    return result;
  }

private:
  std::uint8_t Layer(std::int32_t x, std::int32_t z) const { return Layers[static_cast<size_t>(x) + static_cast<size_t>(z) * N]; }

  void LoadImage(std::uint8_t layer) {
    ZLandscapeBmp& image = Images[layer];
    if (image.Width != 0) return;
    if (image.Read(Names[layer])) return;
    if (image.TooLarge_b)
      Fail("layer image '%s' is larger than the largest bitmap (%d x %d)", Names[layer], ZLandscapeBmp::MaxSize, ZLandscapeBmp::MaxSize);
    Fail("%s", image.Problem("layer image", Names[layer]).c_str());
  }

  // The one layer of every cell the block's texels blend, or -1 when they differ.
  int UniformLayer(std::int32_t bx, std::int32_t bz) const {
    const std::int32_t x0 = bx * B, z0 = bz * B;
    const std::int32_t x1 = std::min(x0 + B, M), z1 = std::min(z0 + B, M);
    const std::uint8_t first = Layer(x0, z0);
    for (std::int32_t z = z0; z <= z1; ++z)
      for (std::int32_t x = x0; x <= x1; ++x)
        if (Layer(x, z) != first) return -1;
    return first;
  }

  void MakeTiles(ZTexturerResult& result) {
    std::vector<std::uint8_t> blockTiles(static_cast<size_t>(Blocks) * Blocks);
    std::map<int, std::uint8_t> uniformTiles; // layer -> its shared tile
    for (std::int32_t bz = 0; bz < Blocks; ++bz) {
      for (std::int32_t bx = 0; bx < Blocks; ++bx) {
        const int uniform = UniformLayer(bx, bz);
        std::uint8_t& tile = blockTiles[static_cast<size_t>(bx) + static_cast<size_t>(bz) * Blocks];
        if (uniform >= 0) {
          const auto known = uniformTiles.find(uniform);
          if (known != uniformTiles.end()) {
            tile = known->second;
            continue;
          }
          uniformTiles[uniform] = static_cast<std::uint8_t>(result.Tiles.size());
        }
        tile = static_cast<std::uint8_t>(result.Tiles.size());
        result.Tiles.push_back(MakeTile(bx, bz));
      }
    }
    result.QuadTiles.resize(static_cast<size_t>(M) * M);
    for (std::int32_t z = 0; z < M; ++z)
      for (std::int32_t x = 0; x < M; ++x)
        result.QuadTiles[static_cast<size_t>(x) + static_cast<size_t>(z) * M] =
            blockTiles[static_cast<size_t>(x / B) + static_cast<size_t>(z / B) * Blocks];
  }

  std::vector<std::uint8_t> MakeTile(std::int32_t bx, std::int32_t bz) const {
    std::vector<std::uint8_t> pixels(static_cast<size_t>(T) * T * 3);
    const float quadsPerTexel = static_cast<float>(B) / static_cast<float>(T);
    for (std::int32_t r = 0; r < T; ++r) {
      const float lz = (static_cast<float>(r) + 0.5f) * quadsPerTexel;
      const float wz = static_cast<float>(bz * B) + lz;
      const std::int32_t qz = std::min(static_cast<std::int32_t>(wz), M - 1);
      const float fz = std::clamp(wz - static_cast<float>(qz), 0.0f, 1.0f);
      for (std::int32_t c = 0; c < T; ++c) {
        const float lx = (static_cast<float>(c) + 0.5f) * quadsPerTexel;
        const float wx = static_cast<float>(bx * B) + lx;
        const std::int32_t qx = std::min(static_cast<std::int32_t>(wx), M - 1);
        const float fx = std::clamp(wx - static_cast<float>(qx), 0.0f, 1.0f);
        const std::uint8_t corners[4] = {Layer(qx, qz), Layer(qx + 1, qz), Layer(qx, qz + 1), Layer(qx + 1, qz + 1)};
        const float weights[4] = {(1 - fx) * (1 - fz), fx * (1 - fz), (1 - fx) * fz, fx * fz};
        float rgb[3] = {0.0f, 0.0f, 0.0f};
        for (int k = 0; k < 4; ++k) {
          if (weights[k] <= 0.0f) continue;
          float sample[3];
          SampleImage(Images[corners[k]], lx / Period, lz / Period, sample);
          for (int i = 0; i < 3; ++i) rgb[i] += weights[k] * sample[i];
        }
        std::uint8_t* out = pixels.data() + (static_cast<size_t>(r) * T + c) * 3;
        for (int i = 0; i < 3; ++i) out[i] = static_cast<std::uint8_t>(std::clamp(std::lround(rgb[i]), 0L, 255L));
      }
    }
    return pixels;
  }

  void MakeTexCoords(ZTexturerResult& result) const {
    result.TexCoords.assign(static_cast<size_t>(N) * N * 8, 0.0f);
    const float scale = 1.0f / static_cast<float>(B);
    for (std::int32_t z = 0; z < N; ++z) {
      for (std::int32_t x = 0; x < N; ++x) {
        float* record = result.TexCoords.data() + (static_cast<size_t>(x) + static_cast<size_t>(z) * N) * 8;
        const std::int32_t quads[4][2] = {{x, z}, {x - 1, z}, {x - 1, z - 1}, {x, z - 1}};
        for (int k = 0; k < 4; ++k) {
          const std::int32_t qx = quads[k][0], qz = quads[k][1];
          if (qx < 0 || qz < 0 || qx >= M || qz >= M) continue;
          record[k] = static_cast<float>(x - qx / B * B) * scale;
          record[k + 4] = static_cast<float>(z - qz / B * B) * scale;
        }
      }
    }
  }

  const std::int32_t T, N, M;
  const std::uint8_t* Layers;
  std::vector<const char*> Names;
  std::vector<ZLandscapeBmp> Images;
  std::int32_t B = 1;      // quads per block edge
  std::int32_t Blocks = 1; // blocks per grid edge
  float Period = 1.0f;     // world units an image repeats over
};

void SetError(char* error, std::int32_t errorSize, const std::string& text) {
  if (error == nullptr || errorSize <= 0) return;
  std::snprintf(error, static_cast<size_t>(errorSize), "%s", text.c_str());
}

} // namespace

extern "C" __attribute__((visibility("default"))) ZTexturizerResult* TexturizeIt(std::int32_t textureSize, std::int32_t n,
                                                                                 const char* const* names,
                                                                                 const std::uint8_t* layers, char* error,
                                                                                 std::int32_t errorSize) {
  try {
    Texturizer texturizer(textureSize, n, names, layers);
    return texturizer.Run();
  } catch (const Failure& failure) {
    SetError(error, errorSize, failure.Text);
  } catch (const std::bad_alloc&) {
    SetError(error, errorSize, "out of memory");
  } catch (...) {
    SetError(error, errorSize, "unexpected failure");
  }
  return nullptr;
}
