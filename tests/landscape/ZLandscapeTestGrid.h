// A builder with an empty ground grid of n x n cells (heights 0, no marks), for
// the steps that work on a grid the build would have made; models made of bare
// vertex positions and a loader that gives boxes.
#pragma once

#include "landscape/ZLandscapeBuilder.h"
#include "landscape/ZLandscapeObjectLoader.h"
#include "scene/mesh/ZGraphObject.h"

#include <cstdint>
#include <vector>

// A mesh holding only the given vertex positions.
inline ZGraphObject* WhMakeModel(const std::vector<ZVector3>& points) {
  ZGraphObject* model = new ZGraphObject();
  for (const ZVector3& p : points) {
    ZVertex v{};
    v.PosX = p.x;
    v.PosY = p.y;
    v.PosZ = p.z;
    model->GetRenderData()->Vertices_v.push_back(v);
  }
  return model;
}

// A box of 1 x 1 x 1 over the origin whose bottom has five separate vertices (four corners and the centre).
inline std::vector<ZVector3> WhBoxPoints() {
  std::vector<ZVector3> points = {{0.0f, 0.0f, 0.0f}};
  for (float y : {0.0f, 1.0f})
    for (float x : {-0.5f, 0.5f})
      for (float z : {-0.5f, 0.5f}) points.push_back({x, y, z});
  return points;
}

// Boxes for every key but "nothing", counted.
class WhBoxLoader : public ZLandscapeObjectLoader {
public:
  ZResource* LoadGraphObject(const ZString& name) override {
    ++Loads;
    return name == ZString("nothing") ? nullptr : WhMakeModel(WhBoxPoints());
  }
  int Loads = 0;
};

inline void WhPrepareGrid(ZLandscapeBuilder& builder, int n) {
  builder.GridSize = n;
  builder.GroundVertices_v.assign(static_cast<size_t>(n) * n, ZLandscapeVertex());
  for (int z = 0; z < n; ++z) {
    for (int x = 0; x < n; ++x) {
      builder.GroundVertices_v[static_cast<size_t>(x + z * n)].x = static_cast<float>(x);
      builder.GroundVertices_v[static_cast<size_t>(x + z * n)].z = static_cast<float>(z);
    }
  }
  builder.CellMarks_p.reset(new std::int32_t[static_cast<size_t>(n) * n]());
  builder.MarkedCells_v.clear();
}

inline float& WhHeightAt(ZLandscapeBuilder& builder, int x, int z) {
  return builder.GroundVertices_v[static_cast<size_t>(x + z * builder.GridSize)].y;
}

inline std::int32_t& WhMarkAt(ZLandscapeBuilder& builder, int x, int z) {
  return builder.CellMarks_p[static_cast<size_t>(x + z * builder.GridSize)];
}
