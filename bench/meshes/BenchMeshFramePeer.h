// The Irrlicht side of the frame benchmark, in a file of its own: Irrlicht 1.8's
// headers do not compile as C++20, so this side is built as C++17 and sees only
// plain arrays.
#pragma once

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

struct ZBenchIrrlicht; // an Irrlicht device with its window, GLX context and scene

ZBenchIrrlicht* IrrlichtOpen(const ZBenchMeshArrays& mesh, int n, int w, int h,
                             ZBenchPlacer place); // n mesh scene nodes of the arrays (lighting off) in a w x h window;
                                                  // null without a device
void IrrlichtMakeCurrent(ZBenchIrrlicht* peer); // its GLX context current on this thread (the current one let go first)
void IrrlichtFrame(ZBenchIrrlicht* peer);       // one frame: run, begin (clear), draw all, glFinish
void IrrlichtPresent(ZBenchIrrlicht* peer);     // end of the frame: the swap
void IrrlichtClose(ZBenchIrrlicht* peer);       // closes the device

// The GLX context current on this thread let go on its own X connection, and
// that connection synchronised: each side talks to the X server on a connection
// of its own, and binding a context the server still holds bound through the
// other connection fails with BadAccess.
void BenchReleaseCurrentGLX();
int BenchLitPixels(int w, int h); // pixels of the current context's w x h frame whose red is above the clear colour's
