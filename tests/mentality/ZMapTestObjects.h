// Owners and units for the nodes-map tests: a terrain node and a placed mesh
// (class ids 3 and 2) with fixed bounds, and a fake unit whose passability
// classes, accepted cells and flying height the test sets and whose position
// checks are recorded.
#pragma once

#include "core/ZGraphObjClassId.h"
#include "mentality/ZMap.h"
#include "mentality/ZMapUnit.h"
#include "scene/mesh/ZGraphObjectBase.h"

#include <functional>
#include <map>
#include <utility>
#include <vector>

class ZTestMapOwner : public ZGraphObjectBase {
public:
  explicit ZTestMapOwner(int classId, const char* name = "owner") : ClassId(classId) { SetName(name); }
  int GetClassId() const override { return ClassId; }
  int GetNumberOfSubs() override { return 0; }
  void AddToRenderQueue() override {}
  void Render(int, int) override {}
  void UpdateAxisAlignedBox() override { SetAxisAlignedBox(ZVector3(-0.5f, 0.0f, -0.5f), ZVector3(0.5f, 2.0f, 0.5f)); }
  void UpdateOrientedBox() override {
    ZVector3 p[8];
    for (int k = 0; k < 8; ++k)
      p[k] = ZVector3((k & 1) ? 0.5f : -0.5f, (k & 2) ? 2.0f : 0.0f, (k & 4) ? 0.5f : -0.5f);
    SetOrientedBoxFromPoints(p);
  }
  void UpdateSphere() override { SetSphere(ZVector3(0.0f, 1.0f, 0.0f), 1.2f); }
  void UpdateCylinder() override { SetCylinder(ZVector3(0.0f, 1.0f, 0.0f), ZVector3(0.0f, 1.0f, 0.0f), 2.0f, 0.5f); }
  int ClassId;
};

inline ZTestMapOwner* MakeTerrainNode(const char* name = "terrain") { return new ZTestMapOwner(ZGraphObjClassId_Terrain, name); }
inline ZTestMapOwner* MakeMesh(const char* name = "mesh") { return new ZTestMapOwner(ZGraphObjClassId_GraphObject, name); }

class ZFakeMapUnit : public ZMapUnit {
public:
  explicit ZFakeMapUnit(ZGraphObjectBase* object = nullptr) : Object_p(object) {}
  ZGraphObjectBase* GetGraphObject() const override { return Object_p; }
  std::int32_t GetObjectType() const override { return 2; }
  int GetPassability(int surfaceType) override {
    auto it = Classes.find(surfaceType);
    return it != Classes.end() ? it->second : 0;
  }
  void SetCurrentNode(ZMapNode* node) override { Current_p = node; }
  ZMapNode* GetCurrentNode() const override { return Current_p; }
  float GetFlyingHeight() const override { return FlyingHeight; }
  ZMapNode* AnalizePosition(ZMap*, ZMapNode* node, float*, bool) override {
    Tried.emplace_back(node->I, node->J);
    return Accept && Accept(node) ? node : nullptr;
  }

  ZGraphObjectBase* Object_p;
  std::map<int, int> Classes; // surface type -> class
  std::function<bool(ZMapNode*)> Accept;
  std::vector<std::pair<int, int>> Tried; // cells given to AnalizePosition, in order
  ZMapNode* Current_p = nullptr;
  float FlyingHeight = 0.0f;
};
