// The one vertex layout of the engine, 32 bytes, bound to GL with a stride of 32.
#pragma once

#include <cstddef>
#include <cstdint>

struct ZVertex {
  float PosX, PosY, PosZ; // position
  std::uint32_t Color;    // packed 0xAABBGGRR: in memory red, green, blue, alpha
  float U0, V0;           // texture coordinates given to GL (unit 0)
  float U1, V1;           // second pair, for CPU-side texture-coordinate work; never given to GL
};

static_assert(sizeof(ZVertex) == 32, "ZVertex is 32 bytes");
static_assert(offsetof(ZVertex, Color) == 12 && offsetof(ZVertex, U0) == 16 && offsetof(ZVertex, U1) == 24,
              "ZVertex field offsets");
