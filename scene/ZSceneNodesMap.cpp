// The scene's side of its nodes map: the map hangs on the landscape, each
// walkable or blocking object holds its own map in the same tree, and the map
// goes with the scene.
#include "scene/ZScene.h"

#include "core/ZAssert.h"
#include "core/ZGraphObjClassId.h"
#include "mentality/ZMentalityCommandProcessor.h"
#include "scene/ZGraphObjectBase.h"
#include "scene/ZNodesMapInterface.h"
#include "scene/ZQuadTree.h"

ZNodesMapInterface* ZScene::GetNodesMap() const {
  return LandscapeQuadTree_p != nullptr ? LandscapeQuadTree_p->GetMapNode() : nullptr;
}

void ZScene::DeleteNodesMap() {
  ZNodesMapInterface* map = GetNodesMap();
  if (map == nullptr) return;
  LandscapeQuadTree_p->SetMapNode(nullptr);
  delete map;
}

void ZScene::RemoveObjectMap(ZGraphObjectBase* object) {
  if (object == nullptr) return;
  ZNodesMapInterface* map = object->GetMapNode();
  if (map == nullptr) return;
  ZNodesMapInterface* parent = map->GetParentMap();
  ZNodesMapInterface* root = parent != nullptr ? parent->GetRootMap() : map;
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

ZVector3 ZScene::PlaceObject(ZMentalityCommandProcessor* unit, const ZVector3& position, int flag) {
  ZNodesMapInterface* map = GetNodesMap();
  if (unit == nullptr || map == nullptr) return position;
  ZGraphObjectBase* object = unit->GetGraphObject();
  if (object == nullptr) return position;
  const ZVector3 placed = map->PlaceMentalObject(unit, position, flag);
  object->SetLocalPosition(placed.x, placed.y, placed.z);
  return placed;
}
