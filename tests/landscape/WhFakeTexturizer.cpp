/*
 * Answers texturizer calls with a result computed from fixed formulas, so a test can predict each
 * byte. TexturizeIt logs its arguments first, then returns null or builds a heap result, as the
 * mode asks. One file-level State carries the mode in and the call log and destroy count out, so
 * the mode must be set before the call it should affect.
 */
#include "tests/landscape/WhFakeTexturizer.h"
#include "texturizer/ZTexturizerResult.h"

#include <cstdio>

namespace {

WhFakeTexturizerState State;

class FakeResult final : public ZTexturizerResult {
public:
  // The result owns its buffers, so the pointers the getters gave out die with it here.
  void Destroy() override {
    ++State.Destroyed;
    delete this;
  }
  const std::uint8_t* GetQuadTiles() override { return QuadTiles.data(); }
  std::int32_t GetTileCount() override { return Count; }
  const std::uint8_t* GetTilePixels(std::int32_t tile) override {
    // Checked on each read, so here the mode matters after the call too.
    if (State.Mode == WhFakeTexturizer_NoPixels && tile == 1) return nullptr;
    // Only two buffers exist: with a count of 200, tile 199 reads buffer 1.
    return Tiles[static_cast<size_t>(tile % 2)].data();
  }
  std::uint8_t TileHasAlpha(std::int32_t tile) override { return tile % 2 == 1 ? 1 : 0; }
  const float* GetTexCoords() override { return TexCoords.data(); }

  std::int32_t Count = 2;
  std::vector<std::uint8_t> QuadTiles;
  std::vector<std::uint8_t> Tiles[2];
  std::vector<float> TexCoords;
};

} // namespace

extern "C" __attribute__((visibility("default"))) WhFakeTexturizerState* WhFakeTexturizerGetState() {
  return &State;
}

extern "C" __attribute__((visibility("default"))) ZTexturizerResult* TexturizeIt(std::int32_t textureSize, std::int32_t n,
                                                                                 const char* const* names,
                                                                                 const std::uint8_t* layers, char* error,
                                                                                 std::int32_t errorSize) {
  WhFakeTexturizerCall call;
  call.TextureSize = textureSize;
  call.N = n;
  // No count is passed; a null pointer ends the names.
  for (const char* const* name = names; *name != nullptr; ++name) call.Names.push_back(*name);
  call.Layers.assign(layers, layers + static_cast<size_t>(n) * n);
  // Logged before the mode is looked at, so failed calls are counted as well.
  State.Calls.push_back(call);
  if (State.Mode == WhFakeTexturizer_Error) {
    std::snprintf(error, static_cast<size_t>(errorSize), "cannot read layer image '%s'", names[0] != nullptr ? names[0] : "");
    return nullptr;
  }
  if (State.Mode == WhFakeTexturizer_Silent) return nullptr;

  auto* result = new FakeResult();
  // A grid of n points a side has n - 1 quads a side: n = 48 gives 47 x 47 = 2209.
  const size_t quads = static_cast<size_t>(n - 1) * (n - 1);
  result->QuadTiles.resize(quads);
  for (size_t k = 0; k < quads; ++k) result->QuadTiles[k] = static_cast<std::uint8_t>(k % 2);
  if (State.Mode == WhFakeTexturizer_TilePastCount) result->QuadTiles[0] = 2;
  if (State.Mode == WhFakeTexturizer_TooManyTiles) result->Count = 200;
  const size_t texels = static_cast<size_t>(textureSize) * textureSize;
  for (int t = 0; t < 2; ++t) {
    // Four bytes a texel for tile 1 and three for tile 0, in step with TileHasAlpha.
    result->Tiles[t].resize(texels * (t == 1 ? 4 : 3));
    for (size_t i = 0; i < result->Tiles[t].size(); ++i) result->Tiles[t][i] = WhFakeTilePixel(t, i);
  }
  result->TexCoords.resize(static_cast<size_t>(n) * n * 8);
  for (size_t v = 0; v < static_cast<size_t>(n) * n; ++v)
    for (int j = 0; j < 8; ++j) result->TexCoords[v * 8 + static_cast<size_t>(j)] = WhFakeTexCoord(v, j);
  return result;
}
