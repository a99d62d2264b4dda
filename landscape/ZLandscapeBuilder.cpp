// The builder's life cycle, the order of the generation steps and the model table.
#include "landscape/ZLandscapeBuilder.h"

#include "core/ZResource.h"
#include "landscape/ZLandscapeLight.h"
#include "landscape/ZLandscapeObjectLoader.h"
#include "landscape/ZLandscapePlacementNode.h"
#include "landscape/ZLandscapeScene.h"
#include "landscape/ZLandscapeTilePixels.h"
#include "platform/WhClock.h"
#include "platform/WhRandom.h"
#include "render/ZVertex.h"
#include "scene/terrain/ZMapWriter.h"

#include <algorithm>

ZLandscapeBuilder::ZLandscapeBuilder() = default;

ZLandscapeBuilder::~ZLandscapeBuilder() {
  Reset();
}

void ZLandscapeBuilder::Reset() {
  if (Scene_p != nullptr) Scene_p->Release();
  Scene_p = nullptr;
  PlacedObjects_v.clear();
  SectorNodes_v.clear();
  Outputs_v.clear();
  GroundVertices_v.clear();
  WaterVertices_v.clear();
  GroundTriangles_v.clear();
  WaterTriangles_v.clear();
  CellLayers_p.reset();
  CellMarks_p.reset();
  MarkedCells_v.clear();
  GroundTriangleTiles_v.clear();
  WaterTriangleTiles_v.clear();
  for (ZLandscapeTilePixels* tile : TilePixels_v) tile->Release();
  TilePixels_v.clear();
  MaterialNames_v.clear();
  FirstWaterTile = NoWaterTile;
  TileAlpha_v.clear();
  GroundTexCoords_v.clear();
  WaterTexCoords_v.clear();
  GroundQuadVertices_v.clear();
  WaterQuadVertices_v.clear();
  GroundQuadTriangles_v.clear();
  WaterQuadTriangles_v.clear();
  GroundAdjacency_v.clear();
  WaterAdjacency_v.clear();
  GroundQuadIndex_v.clear();
  WaterQuadIndex_v.clear();

  for (ZLandscapeLight* light : Lights_vp) delete light;
  Lights_vp.clear();
  for (ZLandscapeModelEntry& entry : ObjectTable_v)
    if (entry.GraphObject_p != nullptr) entry.GraphObject_p->Release();
  ObjectTable_v.clear();
  ObjectIndex.clear();
  NameTable.clear();
  HeightShapes_v.clear();
  Respawns_v.clear();
  Groups_v.clear();
  DataPath = "";
}

void ZLandscapeBuilder::CheckBuildStart() const {
  // The schema reader keeps both sizes in their bounds; a texture size no section set is refused here.
  if (GridSize < MinGridSize || GridSize > MaxGridSize) {
    ZString error;
    error.printf("Build error: grid size %d outside %d to %d\n", GridSize, MinGridSize, MaxGridSize);
    throw error;
  }
  if (TextureSize < MinTextureSize || TextureSize > MaxTextureSize)
    throw ZString("Build error: no texture size set (mapparms texturesize 1 to 1024)\n");
  // A grid and a tile size whose largest map would not load are refused before
  // anything is made: which tiles the texturizer makes and which quads stay
  // visible are known only late in the build.
  const std::uint64_t largest = LargestMapBytes();
  if (!ZMapWriter::IsLoadable(largest, false)) {
    ZString error;
    error.printf("Build error: the map '%s' of grid size %d and texture size %d could be larger than a map loads "
                 "(%llu MiB of at most %llu)\n",
                 MapName.c_str(), GridSize, TextureSize, static_cast<unsigned long long>(largest >> 20),
                 static_cast<unsigned long long>(ZMapWriter::MaxFileBytes >> 20));
    throw error;
  }
}

// Every quad of each layer kept (four vertices with their normals, two
// triangles with their indices and an adjacency list of three), and as many
// tiles as tile numbers go, each with alpha.
std::uint64_t ZLandscapeBuilder::LargestMapBytes() const {
  constexpr std::uint64_t quadBytes = 4 * (sizeof(ZVertex) + 3 * sizeof(float)) + 2 * (3 * sizeof(std::uint16_t) + 1 + 3 * 4);
  const std::uint64_t n = static_cast<std::uint64_t>(std::max(GridSize, 1));
  const std::uint64_t t = static_cast<std::uint64_t>(std::max(TextureSize, 0));
  const std::uint64_t layers = Water_b ? 2 : 1;
  return layers * (n - 1) * (n - 1) * quadBytes + static_cast<std::uint64_t>(MaxTiles) * t * t * 4;
}

void ZLandscapeBuilder::SizeGrid(std::vector<ZLandscapeVertex>& vertices, std::vector<ZLandscapeTriangle>& triangles) const {
  const int n = GridSize;
  vertices.assign(static_cast<size_t>(n) * n, ZLandscapeVertex());
  triangles.assign(static_cast<size_t>(2) * (n - 1) * (n - 1), ZLandscapeTriangle());
}

void ZLandscapeBuilder::Build() {
  CheckBuildStart();
  ZSRand(GetTickCount());
  const int n = GridSize;
  SizeGrid(GroundVertices_v, GroundTriangles_v);
  if (Water_b) SizeGrid(WaterVertices_v, WaterTriangles_v);
  CellLayers_p.reset(new std::uint8_t[static_cast<size_t>(n) * n]());
  CellMarks_p.reset(new std::int32_t[static_cast<size_t>(n) * n]());

  GenerateHeights();
  FlattenDomainCenter();
  LayRespawnRoads();
  LayEntryRoads();
  BuildAdjacency(0);
  if (Water_b) {
    GenerateWater();
    BuildAdjacency(1);
  }
  ApplyHeightShapes();
  SmoothHeights();
  if (Water_b && !NoFadeWater_b) FadeWaterEdge();
  ComputeNormals();
  Texturize();
  for (int layer = 0; layer < (Water_b ? 2 : 1); ++layer) {
    BlurColors(layer);
    FadeMapRim(layer);
    ScaleColors(layer);
  }
  PlaceObjects(); // reads the grids before the split
  SplitGroundVertices();
  CollectGroundQuads();
  if (Water_b) {
    SplitWaterVertices();
    CollectWaterQuads();
  }
  // Nothing replaces an earlier map's files until every file of this one is
  // written: a build that fails part way leaves the earlier map whole.
  try {
    WriteMapScript();
    CreateScene();
    WriteFiles();
    CommitOutputs();
  } catch (...) {
    DropOutputs();
    throw;
  }
}

void ZLandscapeBuilder::CreateScene() {
  if (Scene_p != nullptr) Scene_p->Release();
  Scene_p = nullptr;
  Scene_p = new ZLandscapeScene(this);
}

ZLandscapeModelEntry* ZLandscapeBuilder::GetObject(const ZString& name) {
  const auto known = ObjectIndex.find(name);
  if (known != ObjectIndex.end()) return &ObjectTable_v[static_cast<size_t>(known->second)];
  if (NameTable.find(name) == NameTable.end()) {
    ZString error;
    error.printf("GetObject error: object not found in name table: %s\n", name.c_str());
    throw error;
  }
  ZLandscapeModelEntry entry;
  entry.GraphObject_p = ObjectLoader_p != nullptr ? ObjectLoader_p->LoadGraphObject(name) : nullptr;
  ObjectTable_v.push_back(entry);
  ObjectIndex[name] = static_cast<std::int32_t>(ObjectTable_v.size() - 1);
  return &ObjectTable_v.back();
}
