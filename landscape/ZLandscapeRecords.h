// The plain records of the random-map builder: grid vertices and triangles, the
// final quad triangles, respawns, height shapes, the map-script values, the fog
// and the object groups read from a schema, and the model-table entry.
#pragma once

#include "core/ZString.h"
#include "core/ZVector3.h"

#include <cstdint>
#include <vector>

class ZLandscapeBuilder;
class ZResource;

// One grid vertex: position (y is the height), normal, packed colour 0xAABBGGRR, texture coordinates.
struct ZLandscapeVertex {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  float nx = 0.0f, ny = 0.0f, nz = 0.0f;
  std::uint32_t Color = 0;
  float u = 0.0f, v = 0.0f;
};

// Three vertex numbers of a grid triangle.
struct ZLandscapeTriangle {
  std::int32_t v[3] = {0, 0, 0};
};

// A triangle of the final quads: three numbers into the final vertex list, its tile, and its grid triangle.
struct ZLandscapeQuadTriangle {
  std::int32_t v[3] = {0, 0, 0};
  std::int32_t Tile = 0;
  std::int32_t SourceTriangle = 0;
};

// A respawn: disc centre, diameter and height, and the model placed there (empty: none).
struct ZLandscapeRespawn {
  float x = 0.0f;
  float z = 0.0f;
  float Size = 0.0f;
  float Base = 0.0f;
  ZString Model;
};

// A terrain shape stamped from a bitmap: position (or a random one), extents in cells, amplitude range.
struct ZLandscapeHeightShape {
  std::uint8_t Random_b = 0;
  float x = 0.0f;
  float z = 0.0f;
  float MinSizeX = 0.0f;
  float MinSizeZ = 0.0f;
  float MaxSizeX = 0.0f;
  float MaxSizeZ = 0.0f;
  float MinDepth = 0.0f;
  float MaxDepth = 0.0f;
  ZString Shape; // the bitmap file
};

// The values of the "gameparms" section, for the generated map script and the colour scale.
struct ZLandscapeGameParms {
  ZString TemplateFile;
  ZString Kpe1Name;
  float Kpe1[3] = {0.0f, 0.0f, 0.0f};
  float Ope[3] = {0.0f, 0.0f, 0.0f};
  ZString Magic[2];
  ZVector3 SunDirection;          // unit length once read (a zero direction stays zero)
  float ShadowColor[3] = {0.0f, 0.0f, 0.0f};
  ZString AmbientMusicName;
  float AmbientVolume = 0.0f;
  std::int32_t DynLightRadius = 0;
  ZString ShieldTex1;
  ZString ShieldTex2;
  float ShieldColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float ShieldColor2[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  std::uint8_t NoShadows_b = 0;
  float MultColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  ZString SolidGolemMtlTexture;
  float SolidGolemMtlColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  ZString LiquidGolemMtlTexture;
  float LiquidGolemMtlColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// Fog of the generated map, in the layout of the map's fog chunk.
struct ZLandscapeFog {
  std::uint32_t Enabled = 0;
  std::uint32_t Mode = 0; // 0 linear, 1 exp, 2 exp2
  float Start = 0.0f;
  float End = 0.0f;
  float Density = 0.0f;
  float Color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// One model choice of an object group.
struct ZLandscapeObjectSet {
  ZString Model;
  std::int32_t Weight = 0;
  float ScaleA = 0.0f;
  float ScaleB = 0.0f;
  std::uint8_t Tilt_b = 0; // the placed object may tilt to follow the ground
};

// An object group of the "objects" section.
struct ZLandscapeObjectGroup {
  // The smallest distmin a schema may give: it bounds the placements a sector can hold and keeps the
  // placement index's cells within the map's range.
  static constexpr float SmallestDistMin = 0.05f;

  std::vector<ZLandscapeObjectSet> Sets_v;
  float DistMin = 5.0f;
  float DistMax = 10.0f;
  float ElevationLow = -100.0f;
  float ElevationHigh = 100.0f;
  float SlopeFirst = 0.0f;   // degrees, either order
  float SlopeSecond = 90.0f;
  std::int32_t Layer = 0;    // 0 ground, 1 water surface, -1 ground under water

  int PickSet() const; // a set drawn in proportion to its weight (one draw); -1 without sets or when the weights total 0 or less
  ZResource* GetSetModel(int index, ZLandscapeBuilder& builder) const; // the set's model through the builder's model table (null: none loaded)
};

// A loaded model: its graph object (one reference held, or null when it could not be loaded).
struct ZLandscapeModelEntry {
  ZResource* GraphObject_p = nullptr;
};
