// The Irrlicht side of the frame benchmark, in a file of its own: Irrlicht 1.8's
// headers do not compile as C++20, so this side is built as C++17 and sees only
// plain arrays.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

struct ZBenchMeshArrays {
  std::vector<float> Positions;   // x, y, z per vertex
  std::vector<float> Normals;     // x, y, z per vertex
  std::vector<float> TexCoords;   // u, v per vertex
  std::vector<std::uint32_t> Colors; // 0xAARRGGBB per vertex
  std::vector<std::uint16_t> Indices;
  std::vector<unsigned char> Texels; // RGBA rows of a square texture
  int TextureSize = 0;
};

using ZBenchPlacer = void (*)(int i, int n, float& x, float& y, float& z); // clone i of n, in front of the camera at depth z
using ZBenchFrameTimer = double (*)(benchmark::State& state, void (*frame)(void*), void* context); // ms per frame

// Irrlicht's OpenGL driver drawing n mesh scene nodes of the arrays (lighting off) in a w x h window,
// timed by the timer; 0 (and the state skipped) without a device.
double IrrlichtFrameMs(benchmark::State& state, const ZBenchMeshArrays& mesh, int n, int w, int h, ZBenchPlacer place,
                       ZBenchFrameTimer timer);
