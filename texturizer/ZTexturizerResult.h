// The texturizer library's interface, shared by the library and the map
// builder that loads it by name at run time ("ZTexturer.dll", on Linux
// libZTexturer.so) and finds its one entry point "TexturizeIt".
//
// TexturizeIt turns the layer of every cell of an n x n grid into square tiles
// of textureSize x textureSize texels, the tile of every quad and the texture
// coordinates of every vertex in each quad around it. Layer k is the image of
// names[k] (a 24-bit BMP); names ends with a null pointer. On failure it returns
// null and leaves a text in the error buffer; nothing else crosses the library
// boundary, so no exception ever does.
#pragma once

#include <cstdint>

class ZTexturizerResult {
public:
  virtual void Destroy() = 0;                                   // frees the result; the last call made on it
  virtual const std::uint8_t* GetQuadTiles() = 0;               // (n - 1)^2 bytes: the tile of quad (x, z) at x + z (n - 1)
  virtual std::int32_t GetTileCount() = 0;                      // tiles made by this call
  virtual const std::uint8_t* GetTilePixels(std::int32_t tile) = 0; // textureSize^2 pixels row after row, R G B (A when the tile has alpha); null past the count
  virtual std::uint8_t TileHasAlpha(std::int32_t tile) = 0;     // non-zero when the tile has 4 bytes per pixel
  virtual const float* GetTexCoords() = 0;                      // n x n records of 8 floats, record x + z n: u in quads (x, z), (x - 1, z),
                                                                // (x - 1, z - 1), (x, z - 1), then v in the same quads

protected:
  ~ZTexturizerResult() = default; // destroyed through Destroy only
};

extern "C" {
using ZTexturizeItFunction = ZTexturizerResult* (*)(std::int32_t textureSize, std::int32_t n, const char* const* names,
                                                     const std::uint8_t* layers, char* error, std::int32_t errorSize);
}

constexpr const char* ZTexturizerLibraryName = "ZTexturer.dll";
constexpr const char* ZTexturizerEntryName = "TexturizeIt";
