// Texturing: the layer and tint of every ground cell, the filter that removes
// lone layer cells, and the calls of the texturizer library for the ground and
// the water grid, whose tiles, quad tiles and coordinates are copied here.
#include "landscape/ZLandscapeBuilder.h"

#include "landscape/ZLandscapeTilePixels.h"
#include "landscape/ZTexturizerException.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhLibrary.h"
#include "platform/WhMessageBox.h"
#include "platform/WhPath.h"
#include "texturizer/ZTexturizerResult.h"

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <string>

namespace {

constexpr float kDegreesToRadians = 0.017453272f;
const char kTexturizeErrorCaption[] = "TexturizeIt error";
const char kUnloaded[] = "texturizer lib unloaded\n";

// Truncation to a byte; values past either end stop there, and no number gives 0.
std::uint32_t ClampByte(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return static_cast<std::uint32_t>(value);
}

std::uint32_t PackColor(const float* rgba) {
  std::uint32_t packed = 0;
  // The first component lands in the lowest byte and the fourth in the highest: (1, 0.5, 0, 1)
  // gives the bytes 255, 127, 0 and 255, packed as 0xFF007FFF.
  for (int i = 0; i < 4; ++i) packed |= ClampByte(rgba[i] * 255.0f) << (8 * i);
  return packed;
}

std::uint32_t TintColor(std::uint32_t color, const float* factors) {
  std::uint32_t tinted = 0;
  // Each byte is scaled by the factor of the same index; a factor above 1 brightens only up to the
  // byte's end: 200 by 1.5 gives 255, not 300.
  for (int i = 0; i < 4; ++i) tinted |= ClampByte(static_cast<float>((color >> (8 * i)) & 0xFF) * factors[i]) << (8 * i);
  return tinted;
}

[[noreturn]] void ThrowTexturizer(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ThrowTexturizer(const char* format, ...) {
  ZString text;
  va_list args;
  va_start(args, format);
  text.vprintf(format, args);
  va_end(args);
  throw ZTexturizerException(text);
}

// The library for one call: loaded on construction, unloaded with the result destroyed first.
class TexturizerCall {
public:
  explicit TexturizerCall(const char* library) {
    Module = LoadLibraryA(library);
    if (Module == nullptr) ThrowTexturizer("cannot load the texturizer library '%s'", library);
    Entry = reinterpret_cast<ZTexturizeItFunction>(GetProcAddress(Module, ZTexturizerEntryName));
    if (Entry == nullptr) {
      // The destructor does not run for an object whose constructor throws, so the module has to
      // be released here, before the throw.
      FreeLibrary(Module);
      ThrowTexturizer("the texturizer library '%s' has no entry point '%s'", library, ZTexturizerEntryName);
    }
  }
  ~TexturizerCall() {
    if (Result != nullptr) Result->Destroy();
    FreeLibrary(Module);
  }
  TexturizerCall(const TexturizerCall&) = delete;
  TexturizerCall& operator=(const TexturizerCall&) = delete;

  // The returned reference is good only while this object lives, since the destructor destroys the
  // result. There is one pointer to keep it in, so one object serves one run.
  ZTexturizerResult& Run(std::int32_t textureSize, std::int32_t n, const char* const* names, const std::uint8_t* layers) {
    char error[1024] = {};
    Result = Entry(textureSize, n, names, layers, error, static_cast<std::int32_t>(sizeof(error)));
    error[sizeof(error) - 1] = '\0';
    // The buffer starts zeroed, so a library that fails without writing a message gets the
    // fallback text. The message passes through "%s" so that percent signs in it are not read as
    // formats.
    if (Result == nullptr) ThrowTexturizer("%s", error[0] != '\0' ? error : "TexturizeIt made no result");
    return *Result;
  }

private:
  HMODULE Module = nullptr;
  ZTexturizeItFunction Entry = nullptr;
  ZTexturizerResult* Result = nullptr;
};

} // namespace

// Mappings are tried in order, and the first whose height and slope ranges hold the vertex sets
// the layer and the tint. A cell off the road that matches none gets layer 0 and keeps its colour.
void ZLandscapeBuilder::ClassifyCells() {
  const int n = GridSize;
  const std::uint32_t roadColor = PackColor(Schema.RoadColor);
  for (int x = 0; x < n; ++x) {
    for (int z = 0; z < n; ++z) {
      const size_t cell = static_cast<size_t>(x) + static_cast<size_t>(z) * n;
      ZLandscapeVertex& vertex = GroundVertices_v[cell];
      const bool road = CellMarks_p[cell] == ZLandscapeMark_Road;
      std::uint8_t layer = 0;
      for (const ZLandscapeTerrainMapping& mapping : Schema.TerrainMappings_v) {
        if (road) {
          vertex.Color = roadColor;
          // A road with its own texture skips the range test for each mapping, so none can replace
          // its layer or tint its colour. Without one, the road colour is tinted like any ground.
          if (Schema.RoadTexture != ZLandscapeSchema::NoTexture) {
            layer = Schema.RoadTexture;
            continue;
          }
        }
        // For a unit normal, ny is the cosine of the slope, which falls as the angle grows, hence
        // the sorting. Slopes of 0 to 60 degrees give about 0.5 to 1, so ny 0.8 matches. Heights
        // include hmin but not hmax, so bands that share a limit do not both match there.
        const float c1 = std::cos(mapping.slopemin * kDegreesToRadians);
        const float c2 = std::cos(mapping.slopemax * kDegreesToRadians);
        const float lo = std::min(c1, c2);
        const float hi = std::max(c1, c2);
        if (mapping.hmin <= vertex.y && vertex.y < mapping.hmax && lo < vertex.ny && vertex.ny <= hi) {
          layer = static_cast<std::uint8_t>(mapping.Texture & 0xFF);
          const float factors[4] = {mapping.r, mapping.g, mapping.b, mapping.a};
          vertex.Color = TintColor(vertex.Color, factors);
          break;
        }
      }
      CellLayers_p[cell] = layer;
    }
  }
}

// Works in place, so the visiting order matters: a cell's x - 1 neighbour has already been
// filtered, its z + 1 neighbour has not. A replaced layer can therefore carry on into cells
// visited later.
void ZLandscapeBuilder::FilterLayers() {
  const int n = GridSize;
  for (int x = 0; x < n; ++x) {
    for (int z = 0; z < n; ++z) {
      const size_t cell = static_cast<size_t>(x) + static_cast<size_t>(z) * n;
      size_t candidates[2];
      int count = 0;
      if (x >= 1) candidates[count++] = cell - 1;
      if (z < n - 1) candidates[count++] = cell + static_cast<size_t>(n);
      if (count == 0) continue;
      const std::uint8_t layer = CellLayers_p[cell];
      bool shared = false;
      for (int i = 0; i < count; ++i) shared = shared || CellLayers_p[candidates[i]] == layer;
      if (shared) continue;
      // The first candidate whose layer most candidates have.
      int best = 0;
      int bestCount = 0;
      for (int i = 0; i < count; ++i) {
        int same = 0;
        for (int j = 0; j < count; ++j) same += CellLayers_p[candidates[j]] == CellLayers_p[candidates[i]] ? 1 : 0;
        // The strict comparison gives a tie to the earlier candidate: a lone 3 between an x - 1
        // neighbour of layer 5 and a z + 1 neighbour of layer 7 becomes 5.
        if (same > bestCount) {
          best = i;
          bestCount = same;
        }
      }
      CellLayers_p[cell] = CellLayers_p[candidates[best]];
      // The colour moves with the layer, so the cell does not keep the tint of the mapping it
      // lost.
      GroundVertices_v[cell].Color = GroundVertices_v[candidates[best]].Color;
    }
  }
}

void ZLandscapeBuilder::RunTexturizer(const std::uint8_t* layers, const std::vector<const char*>& names, int layer) {
  const int n = GridSize;
  const size_t quads = static_cast<size_t>(n - 1) * (n - 1);
  TexturizerCall call(TexturizerLibrary.empty() ? ZTexturizerLibraryName : TexturizerLibrary.c_str());
  ZTexturizerResult& result = call.Run(TextureSize, n, names.data(), layers);

  // The whole result is checked before anything of it is kept.
  const std::int32_t count = result.GetTileCount();
  // The sign is tested first because a negative count would turn huge as size_t. Ground and water
  // share one sequence of tile numbers, stored as bytes, so tiles already kept count toward the
  // limit.
  if (count < 0 || static_cast<size_t>(count) + TilePixels_v.size() > MaxTiles)
    ThrowTexturizer("%d tiles made after %zu, past the %d tile numbers", count, TilePixels_v.size(), MaxTiles);
  const std::uint8_t* quadTiles = result.GetQuadTiles();
  const float* coords = result.GetTexCoords();
  if (quadTiles == nullptr || coords == nullptr) ThrowTexturizer("the result has no quad tiles or no texture coordinates");
  for (size_t k = 0; k < quads; ++k)
    if (quadTiles[k] >= count)
      ThrowTexturizer("quad (%zu, %zu) has tile %d of %d", k % static_cast<size_t>(n - 1), k / static_cast<size_t>(n - 1),
                      quadTiles[k], count);
  const size_t texels = static_cast<size_t>(TextureSize) * TextureSize;
  for (std::int32_t i = 0; i < count; ++i)
    if (result.GetTilePixels(i) == nullptr) ThrowTexturizer("tile %d has no pixels", i);

  // Read before copyTiles grows the table, because copyTriangleTiles adds it to the library's own
  // numbers: after 10 ground tiles, water tile 3 is stored as 13.
  const size_t firstTile = TilePixels_v.size();
  std::vector<std::uint8_t>& triangleTiles = layer == 0 ? GroundTriangleTiles_v : WaterTriangleTiles_v;
  std::vector<float>& texCoords = layer == 0 ? GroundTexCoords_v : WaterTexCoords_v;
  auto copyTiles = [&] {
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint8_t alpha = result.TileHasAlpha(i);
      const size_t size = texels * (alpha != 0 ? 4 : 3);
      ZLandscapeTilePixels* tile = ZLandscapeTilePixels::Create(size);
      std::copy(result.GetTilePixels(i), result.GetTilePixels(i) + size, tile->Pixels());
      TilePixels_v.push_back(tile);
      TileAlpha_v.push_back(alpha);
    }
  };
  auto copyTriangleTiles = [&] {
    triangleTiles.assign(2 * quads, 0);
    for (size_t k = 0; k < quads; ++k)
      triangleTiles[2 * k] = triangleTiles[2 * k + 1] = static_cast<std::uint8_t>(quadTiles[k] + firstTile);
  };
  auto copyTexCoords = [&] { texCoords.assign(coords, coords + static_cast<size_t>(n) * n * 8); };
  // The ground's tiles, coordinates and triangle tiles, the water's triangle tiles, tiles and coordinates.
  if (layer == 0) {
    copyTiles();
    copyTexCoords();
    copyTriangleTiles();
  } else {
    copyTriangleTiles();
    copyTiles();
    copyTexCoords();
  }
}

void ZLandscapeBuilder::Texturize() {
  ClassifyCells();
  FilterLayers();
  try {
    // Layer files are data names; the library gets the real paths.
    std::vector<std::string> paths;
    for (const ZString& file : Schema.TextureFiles_v) paths.push_back(WhResolvePath(file.c_str()));
    std::vector<const char*> names;
    // The pointers are taken only once paths is complete: a push_back that reallocates could move
    // the strings and leave earlier pointers dangling. The closing null marks the end of the list,
    // as no count is passed.
    for (const std::string& path : paths) names.push_back(path.c_str());
    names.push_back(nullptr);

    RunTexturizer(CellLayers_p.get(), names, 0);
    FirstWaterTile = NoWaterTile;
    if (Water_b) {
      // Taken before the water run appends its tiles, so the table's size is the number the first
      // of them will get.
      FirstWaterTile = static_cast<std::int32_t>(TilePixels_v.size());
      const std::vector<std::uint8_t> waterLayers(static_cast<size_t>(GridSize) * GridSize, Schema.WaterTexture);
      RunTexturizer(waterLayers.data(), names, 1);
    }
    OutputDebugStringA(kUnloaded);
  } catch (const ZTexturizerException& e) {
    ZString text;
    text.printf("ZTexturizerException '%s'", e.what());
    MessageBoxA(nullptr, text.c_str(), kTexturizeErrorCaption, MB_OK | MB_ICONHAND);
    // Unwinding out of RunTexturizer has already destroyed its TexturizerCall, so the library is
    // unloaded by the time this handler runs.
    OutputDebugStringA(kUnloaded);
    throw; // the later steps need the tiles and coordinates
  } catch (...) {
    MessageBoxA(nullptr, "We were born to die...\ncannot recover from this.", kTexturizeErrorCaption, MB_OK | MB_ICONHAND);
    throw;
  }
}
