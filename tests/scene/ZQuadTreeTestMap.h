// A small map in the engine's format: a root box 0..64 in x and z with four
// quadrant children, each one quad (two triangles over four vertices of its
// own) at its own height; children 0 to 2 draw with material 0 in layer 0,
// child 3 with material 1 in layer 1. One 2 x 2 texture, fog and bounds.
#pragma once

#include "scene/terrain/ZMapWriter.h"

#include <initializer_list>
#include <string>

inline ZMapWriter WhSmallMap() {
  ZMapWriter map;
  map.GridWords[0] = map.GridWords[1] = 64;
  map.Bounds[0] = 0;
  map.Bounds[1] = 64;
  map.Bounds[2] = 0;
  map.Bounds[3] = 64;
  ZMapWriter::Texture texture;
  texture.Name = "small_0.tex";
  texture.Width = texture.Height = 2;
  texture.Pixels.assign(12, 0x80);
  map.Textures.push_back(texture);
  map.Materials = {ZString("small_mtl_0"), ZString("small_mtl_1")};
  map.Fog.Enabled = 1;
  map.Fog.Mode = 0;
  map.Fog.Start = 10;
  map.Fog.End = 90;
  map.Fog.Density = 0.5f;
  map.Fog.Color[0] = 0.25f;
  map.Fog.Color[3] = 1;
  map.Root.Min = ZVector3(0, 0, 0);
  map.Root.Max = ZVector3(64, 0, 0 + 64);
  map.Root.Flag = 0;
  for (int q = 0; q < 4; ++q) {
    const float x0 = (q & 1) ? 32.0f : 0.0f, z0 = (q & 2) ? 32.0f : 0.0f, y = 2.0f * static_cast<float>(q + 1);
    const std::uint32_t first = static_cast<std::uint32_t>(map.Vertices.size());
    for (int c = 0; c < 4; ++c) {
      const float x = x0 + ((c & 1) ? 32.0f : 0.0f), z = z0 + ((c & 2) ? 32.0f : 0.0f);
      map.Vertices.push_back(ZVertex{x, y, z, 0xFF808080u, x / 64.0f, z / 64.0f, 0, 0});
      map.Normals.push_back(ZVector3(0, 1, 0));
    }
    const std::uint32_t firstIndex = static_cast<std::uint32_t>(map.Indices.size());
    for (std::uint16_t i : {0, 2, 1, 1, 2, 3}) map.Indices.push_back(i);
    ZMapWriter::Node child;
    child.Min = ZVector3(x0, 0, z0);
    child.Max = ZVector3(x0 + 32, 0, z0 + 32);
    child.Layers[q == 3 ? 1 : 0].push_back(ZMapWriter::Batch{first, 4, firstIndex, 6, q == 3 ? 1u : 0u});
    map.Root.Children.push_back(child);
  }
  return map;
}

// The small map with scene objects of one resource name at (x, 2, 8) for each x.
inline ZMapWriter WhSmallMapWithObjects(const char* name, std::initializer_list<float> xs) {
  ZMapWriter map = WhSmallMap();
  for (float x : xs) {
    ZMapWriter::SceneObject object;
    object.Name = name;
    object.Rows[3] = x;
    object.Rows[7] = 2.0f;
    object.Rows[11] = 8.0f;
    map.Objects.push_back(object);
  }
  return map;
}
