// A texturizer library for the builder's tests (libwh_fake_texturizer.so): it
// answers every call with a result of known bytes, or with the failure its
// mode asks for, and keeps what it was called with. The test opens the library
// itself to set the mode; the builder's own load then shares that state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum WhFakeTexturizerMode {
  WhFakeTexturizer_Good = 0,     // 2 tiles (tile 1 with alpha), quad k has tile k mod 2
  WhFakeTexturizer_Error,        // null, with an error text
  WhFakeTexturizer_Silent,       // null, with no error text
  WhFakeTexturizer_TilePastCount,// quad 0 has tile 2 of 2
  WhFakeTexturizer_TooManyTiles, // 200 tiles each call
  WhFakeTexturizer_NoPixels,     // tile 1 has no pixels
};

struct WhFakeTexturizerCall {
  std::int32_t TextureSize = 0;
  std::int32_t N = 0;
  std::vector<std::string> Names;
  std::vector<std::uint8_t> Layers;
};

struct WhFakeTexturizerState {
  int Mode = WhFakeTexturizer_Good;
  std::vector<WhFakeTexturizerCall> Calls;
  int Destroyed = 0; // results destroyed
};

// The byte of texel byte i of tile t, and coordinate j of vertex v, in the good result.
inline std::uint8_t WhFakeTilePixel(int tile, std::size_t i) { return static_cast<std::uint8_t>(tile * 100 + i * 7 + 1); }
inline float WhFakeTexCoord(std::size_t vertex, int j) { return static_cast<float>(vertex) + 0.125f * static_cast<float>(j); }

using WhFakeTexturizerStateFunction = WhFakeTexturizerState* (*)();
constexpr const char* WhFakeTexturizerStateName = "WhFakeTexturizerGetState";
