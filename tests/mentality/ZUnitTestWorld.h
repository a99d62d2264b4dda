// A small world for the unit-body tests: a scene (the current one) whose
// landscape carries a hand-built nodes map of unit cells with three surfaces
// (walkable ground, blocking wall, pass-through canopy), and units whose bodies
// are upright boxes of a chosen radius and height standing on it. A clock that
// moves one millisecond per reading gives searches a deterministic budget.
#pragma once

#include "mentality/ZMap.h"
#include "mentality/ZMentalityGameObject.h"
#include "platform/WhClock.h"
#include "render/ZRenderBackEnd.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/world/ZScene.h"
#include "tests/scene/ZSceneTestObjects.h"

#include <cmath>
#include <vector>

class ZUnitBox : public ZGraphObjectBase {
public:
  ZUnitBox(float radius, float height) {
    RefAxisAlignedBox = ZAxisAlignedBox(ZVector3(-radius, 0.0f, -radius), ZVector3(radius, height, radius));
    SetCollidingVolumeType(3);
    SetSphere(ZVector3(0.0f, height * 0.5f, 0.0f), std::sqrt(radius * radius + height * height * 0.25f)); // for the circle queries
  }
  // The sphere around the box, which the terrain files the body by.
  void UpdateSphere() override { SetSphere(RefAxisAlignedBox.GetCenter(), 0.5f * RefAxisAlignedBox.GetSize().Length()); }
  int GetClassId() const override { return ZGraphObjClassId_GraphObject; }
  int GetNumberOfSubs() override { return 0; }
  void AddToRenderQueue() override {}
  void Render(int, int) override {}
};

// Each reading of the clock moves it on by a millisecond.
class ZTickingClock : public WhClockSource {
public:
  LONGLONG NowNanoseconds() override { return Now += 1000000; }
  void SleepMilliseconds(DWORD ms) override { Now += static_cast<LONGLONG>(ms) * 1000000; }
  LONGLONG Now = 0;
};

class ZUnitWorld {
public:
  enum { Walkable = 1, Blocking = 0, PassThrough = 2 }; // surface types of the three surfaces

  ZUnitWorld(int cellsX, int cellsZ) : Clock(&Ticks) {
    Scene.MakeLandscape();
    Map = new ZMap();
    Map->CreateGrid(0.0f, 0.0f, cellsX - 1, cellsZ - 1, 1.0f);
    Scene.LandscapeQuadTree_p->SetMapNode(Map); // the scene deletes it
    Ground = Surface("ground", Walkable);
    Wall = Surface("wall", Blocking);
    Canopy = Surface("canopy", PassThrough);
    ZRenderBackEnd::CurrentScene_p = &Scene;
  }
  ~ZUnitWorld() {
    for (ZMentalityGameObject* unit : Units) {
      unit->Shutdown();
      unit->Release();
    }
    for (ZUnitPart*& listed : Scene.MentalObjects_vp) {
      if (listed != nullptr) listed->Release();
      listed = nullptr;
    }
    ZRenderBackEnd::CurrentScene_p = nullptr;
  }
  ZMap* Surface(const char* name, int passability) {
    ZMap* map = new ZMap();
    map->Name = ZString(name);
    map->Passability = passability;
    map->Parent_p = Map;
    Map->NamedMaps[ZString(name)] = map;
    return map;
  }
  void Floor(int i, int j, float height) { Map->AddNode(i, j, height, ZString("ground"), Ground); }
  void FlatGround(float height) {
    for (int i = 0; i < Map->CellsX; ++i)
      for (int j = 0; j < Map->CellsZ; ++j) Floor(i, j, height);
  }
  void Block(int i, int j, float bottom, float top) { // a wall piece from bottom to top over the cell
    Map->AddNode(i, j, bottom, ZString("wall"), Wall);
    Map->AddNode(i, j, top, ZString("wall"), Wall);
  }
  ZMapNode* Cell(int i, int j) { return Map->GetNodeInCell(i, j); }
  ZMapNode* TopOf(int i, int j) {
    ZMapNode* node = Cell(i, j);
    while (node != nullptr && node->Up_p != nullptr) node = node->Up_p;
    return node;
  }

  // A unit standing at (x, z) on the cell's walkable node; listed in the scene
  // and its body filed in the terrain, where the crowding queries find it.
  ZMentalityGameObject* AddUnit(float x, float z, float radius = 0.3f, float height = 1.8f, std::int32_t type = 2) {
    ZUnitBox* body = new ZUnitBox(radius, height);
    ZMentalityGameObject* unit = AddUnitWithBody(x, z, body, type);
    Scene.InsertGraphObject(body, 0);
    return unit;
  }
  // The same with a body of the test's own, not filed anywhere.
  ZMentalityGameObject* AddUnitWithBody(float x, float z, ZGraphObjectBase* body, std::int32_t type = 2) {
    ZMentalityGameObject* unit = new ZMentalityGameObject();
    unit->SetName(ZString("unit") + ZString(std::to_string(Units.size()).c_str()));
    unit->SetGraphObject(body);
    body->Release();
    unit->ObjectType = type;
    unit->Scene_p = &Scene;
    int i = 0, j = 0;
    Map->GetCellOfPos(x, z, i, j);
    bool onObject = false;
    unit->CurrentNode_p = Map->GetNodeForUnit(x, 0.0f, z, nullptr, &onObject, unit);
    const float y = unit->CurrentNode_p != nullptr ? unit->CurrentNode_p->Top : 0.0f;
    body->SetLocalPosition(x, y, z);
    Units.push_back(unit);
    unit->AddRef();
    Scene.MentalObjects_vp.push_back(unit);
    return unit;
  }
  static ZVector3 Where(ZMentalityGameObject* unit) { return ZMentalityTarget::WorldPosition(unit->GetGraphObject()); }

  ZTestSceneEnvironment Environment;
  ZTickingClock Ticks;
  WhScopedClock Clock;
  ZScene Scene;
  ZMap* Map = nullptr;
  ZMap* Ground = nullptr;
  ZMap* Wall = nullptr;
  ZMap* Canopy = nullptr;
  std::vector<ZMentalityGameObject*> Units;
};
