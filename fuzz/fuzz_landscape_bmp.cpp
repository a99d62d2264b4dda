// Reads arbitrary bytes as a height-shape bitmap, then stamps whatever loads
// onto a small grid, so the sampler reads every row it may reach.
#include "fuzz/fuzz_landscape_common.h"
#include "landscape/ZLandscapeBuilder.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  static WhLandscapeFuzzFolder folder("whfuzz-bmp");
  const std::string path = folder.Write("input.bmp", std::string_view(reinterpret_cast<const char*>(data), size));
  int width = 0, height = 0, bytesPerPixel = 0;
  std::vector<std::uint8_t> pixels;
  if (ZLandscapeBuilder::LoadBmp(path.c_str(), width, height, bytesPerPixel, pixels) != 0) return 0;

  constexpr int n = 24;
  ZLandscapeBuilder builder;
  builder.GridSize = n;
  builder.GroundVertices_v.assign(n * n, ZLandscapeVertex());
  builder.CellMarks_p.reset(new std::int32_t[n * n]());
  ZLandscapeHeightShape shape;
  shape.x = 3.0f;
  shape.z = -2.0f;
  shape.MinSizeX = shape.MaxSizeX = 30.0f;
  shape.MinSizeZ = shape.MaxSizeZ = 17.0f;
  shape.MinDepth = shape.MaxDepth = 5.0f;
  shape.Shape = path.c_str();
  builder.ApplyHeightShape(shape);
  return 0;
}
