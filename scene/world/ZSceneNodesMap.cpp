// The scene's side of its nodes map: the map hangs on the landscape, each
// walkable or blocking object holds its own map in the same tree, and the map
// goes with the scene.
#include "scene/world/ZScene.h"

#include "core/ZAssert.h"
#include "core/ZEngineWalk.h"
#include "core/ZGraphObjClassId.h"
#include "render/ZMaterial.h"
#include "scene/base/ZNodesMapInterface.h"
#include "scene/base/ZSceneEnvironment.h"
#include "scene/base/ZUnitPart.h"
#include "scene/mesh/ZGraphObjectBase.h"
#include "scene/terrain/ZQuadTree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

ZNodesMapInterface* ZScene::GetNodesMap() const {
  return LandscapeQuadTree_p != nullptr ? LandscapeQuadTree_p->GetMapNode() : nullptr;
}

namespace {

// The landscape's root map, made empty and hung on it when missing (null
// without a map class installed).
ZNodesMapInterface* RootMapOf(ZScene* scene, ZQuadTree* landscape) {
  if (ZNodesMapInterface* map = landscape->GetMapNode()) return map;
  ZNodesMapInterface* map = ZNodesMapInterface::Create();
  if (map == nullptr) return nullptr;
  map->SetOwnerObject(landscape);
  map->SetScene(scene);
  landscape->SetMapNode(map);
  return map;
}

float Coordinate(const ZPythonObject& list, int index) {
  return static_cast<float>(list.GetListItem(index).AsFloat()); // -10000 for what is not a number
}

} // namespace

// A build or load already running in this scene works on the map it started
// with: a nested one (a script run by a surface module's lookup) takes a new
// map, and the running one sees the change at its next step and stops.
ZNodesMapInterface* ZScene::TakeRootMapForWalk() {
  if (NodesMapWalks_i > 0) DeleteNodesMap();
  return RootMapOf(this, LandscapeQuadTree_p);
}

bool ZScene::StillWalksNodesMap(const ZQuadTree* landscape, const ZNodesMapInterface* map) const {
  return !IsDead() && LandscapeQuadTree_p == landscape && GetNodesMap() == map;
}

bool ZScene::LoadNodesMap(const char* path) {
  if (LandscapeQuadTree_p == nullptr) return false;
  ZEngineWalk walk; // the file names surface modules, whose scripts run during the load
  ZQuadTree* landscape = LandscapeQuadTree_p;
  ZNodesMapInterface* map = TakeRootMapForWalk();
  if (map == nullptr) return false;
  UnitsLeaveNodesMap();
  ++NodesMapWalks_i;
  const bool loaded = map->LoadFromFile(path);
  --NodesMapWalks_i;
  if (loaded || !StillWalksNodesMap(landscape, map)) return true;
  // A missing or unusable file is no error: the map is built and written, and
  // a failed write keeps the built map in memory.
  // A grid refused for its size is not written: the next load tries again.
  if (BuildNodesMap(0.5f) && StillWalksNodesMap(landscape, map)) map->SaveToFile(path);
  return true;
}

bool ZScene::GetBuildingCircle(float& cx, float& cz, float& r) const {
  if (LandscapeQuadTree_p == nullptr) return false;
  float minX = 0.0f, maxX = 0.0f, minZ = 0.0f, maxZ = 0.0f;
  LandscapeQuadTree_p->GetMapBounds(minX, maxX, minZ, maxZ);
  const ZPythonObject shields = ScriptObject.IsValid() ? ScriptObject.GetAttr("DomShields") : ZPythonObject();
  const ZPythonObject first = shields.ListSize() > 0 ? shields.GetListItem(0) : ZPythonObject();
  if (!first.IsNone()) {
    cx = Coordinate(first, 0);
    cz = Coordinate(first, 2);
    r = Coordinate(first, 3);
    return true;
  }
  cx = (minX + maxX) * 0.5f;
  cz = (minZ + maxZ) * 0.5f;
  r = std::max(maxX - minX, maxZ - minZ) * 0.5f;
  return true;
}

bool ZScene::BuildNodesMap(float cellSize) {
  if (LandscapeQuadTree_p == nullptr) return false;
  ZEngineWalk walk; // the scene script's DomShields and the surface modules run scripts during the build
  ZQuadTree* landscape = LandscapeQuadTree_p;
  float minX = 0.0f, maxX = 0.0f, minZ = 0.0f, maxZ = 0.0f;
  landscape->GetMapBounds(minX, maxX, minZ, maxZ);
  // The grid is checked before anything changes: a cell size that makes no grid
  // or one past the map's limit keeps the nodes map the scene has.
  const double spanX = static_cast<double>(maxX) - minX, spanZ = static_cast<double>(maxZ) - minZ;
  const double countX = spanX / cellSize, countZ = spanZ / cellSize;
  if (!(cellSize > 0.0f) || !std::isfinite(cellSize) || !std::isfinite(countX) || !std::isfinite(countZ) ||
      !(countX >= 0.0) || !(countZ >= 0.0) ||
      (std::trunc(countX) + 1.0) * (std::trunc(countZ) + 1.0) > static_cast<double>(ZNodesMapInterface::MaxGridCells)) {
    char line[200];
    std::snprintf(line, sizeof line, "nodes map not built: cell size %g gives %.0f x %.0f cells, more than %lld or none",
                  static_cast<double>(cellSize), std::isfinite(countX) ? std::trunc(countX) + 1.0 : countX,
                  std::isfinite(countZ) ? std::trunc(countZ) + 1.0 : countZ,
                  static_cast<long long>(ZNodesMapInterface::MaxGridCells));
    ZSceneEnvironment::PrintConsoleLine(line);
    return false;
  }
  // The circle first: reading DomShields may delete the scene or load another map into it.
  float cx = 0.0f, cz = 0.0f, r = 0.0f;
  GetBuildingCircle(cx, cz, r);
  if (IsDead() || LandscapeQuadTree_p != landscape) return false;
  ZNodesMapInterface* map = TakeRootMapForWalk();
  if (map == nullptr) return false;
  UnitsLeaveNodesMap();
  const int cellsX = static_cast<int>(countX);
  const int cellsZ = static_cast<int>(countZ);
  map->CreateGrid(minX, minZ, cellsX, cellsZ, cellSize);
  // Columns and rows by index: x = minX + i x cell, while x < maxX (at most one
  // column and row past the counts, which the grid holds).
  // A new surface reads its module, whose script may delete the scene, load
  // another map or build this one anew: the build stops at its next cell then.
  ++NodesMapWalks_i;
  ZRayHitMap hits;
  bool built = true;
  for (int i = 0; i <= cellsX && built; ++i) {
    const float x = minX + static_cast<float>(i) * cellSize;
    if (!(x < maxX)) break;
    for (int j = 0; j <= cellsZ; ++j) {
      const float z = minZ + static_cast<float>(j) * cellSize;
      if (!(z < maxZ)) break;
      if ((x - cx) * (x - cx) + (z - cz) * (z - cz) > r * r) continue;
      landscape->CollectRayHits(x, z, hits);
      for (const ZRayHitMap::Entry& entry : hits)
        for (const ZRayHit& hit : entry.second)
          map->AddObjectSurface(i, j, entry.first, hit.Point.y,
                                hit.Material_p != nullptr ? hit.Material_p->GetName() : ZString());
      if (!StillWalksNodesMap(landscape, map)) {
        built = false;
        break;
      }
    }
  }
  --NodesMapWalks_i;
  return built;
}

void ZScene::DeleteNodesMap() {
  ZNodesMapInterface* map = GetNodesMap();
  if (map == nullptr) return;
  UnitsLeaveNodesMap();
  LandscapeQuadTree_p->SetMapNode(nullptr);
  // A build, a load or a path search may still be inside it: freed when the outermost walk ends.
  ZEngineWalk::DeferFree([map] { delete map; });
}

void ZScene::UnitsLeaveNodesMap() {
  // Every unit's path, search and node point into the map. Leaving runs no
  // script, so the list keeps its shape during the walk.
  for (ZUnitPart* unit : MentalObjects_vp)
    if (unit != nullptr) unit->LeaveNodesMap();
}

void ZScene::RemoveObjectMap(ZGraphObjectBase* object) {
  if (object == nullptr) return;
  ZNodesMapInterface* map = object->GetMapNode();
  if (map == nullptr) return;
  ZNodesMapInterface* parent = map->GetParentMap();
  ZNodesMapInterface* root = parent != nullptr ? parent->GetRootMap() : map;
  // Units may stand on or walk through the object's nodes, which go with its map.
  if (root != map) UnitsLeaveNodesMap();
  root->RemoveMap(map); // destroys the map when it is an object map of the tree, else asserts
  // A map at the top of its own tree was not removed: the object keeps it rather than lose it.
  if (root != map) object->SetMapNode(nullptr);
}

void ZScene::RemoveGraphObject(ZGraphObjectBase* object) {
  if (LandscapeQuadTree_p == nullptr) {
    AssertFailed("LandscapeQuadTree_p", __FILE__, __LINE__, "ZScene::RemoveGraphObject");
    return;
  }
  if (object == nullptr) return;
  if (object->GetClassId() != ZGraphObjClassId_GraphObject)
    AssertFailed("obj->GetClassId() == ZGraphObjClassId_GraphObject", __FILE__, __LINE__, "ZScene::RemoveGraphObject");
  // The parent's reference may be the last one: keep the object for the whole removal.
  object->AddRef();
  RemoveObjectMap(object);
  ZGraphObjectBase* parent = object->GetParent();
  if (parent == nullptr)
    AssertFailed("p", __FILE__, __LINE__, "ZScene::RemoveGraphObject");
  else if (parent->GetClassId() != ZGraphObjClassId_Terrain)
    AssertFailed("p->GetClassId() == ZGraphObjClassId_Terrain", __FILE__, __LINE__, "ZScene::RemoveGraphObject");
  object->DetachFromParent();
  object->SetScene(nullptr);
  object->Release();
}

ZVector3 ZScene::PlaceObject(ZUnitPart* unit, const ZVector3& position, int flag) {
  ZNodesMapInterface* map = GetNodesMap();
  // A unit stands only on its own scene's map: no other scene tells it when its map goes.
  if (unit == nullptr || map == nullptr || unit->Scene_p != this) return position;
  ZGraphObjectBase* object = unit->GetGraphObject();
  if (object == nullptr) return position;
  const ZVector3 placed = map->PlaceMentalObject(unit, position, flag);
  object->SetLocalPosition(placed.x, placed.y, placed.z);
  return placed;
}
