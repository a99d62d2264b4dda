// Stub units for the behaviour tests and the behaviour fuzz target: a graph
// object with a settable class id, and a unit (a processor with such a body)
// whose position, object type and vision lists the test sets.
#pragma once

#include "mentality/ZBehaviourState.h"
#include "mentality/ZMentalityCommandProcessor.h"
#include "scene/mesh/ZGraphObjectBase.h"

#include <vector>

class ZTestBody : public ZGraphObjectBase {
public:
  explicit ZTestBody(const char* name = "body", int classId = ZGraphObjClassId_GraphObject) : ClassId(classId) {
    SetName(ZString(name));
  }
  int GetClassId() const override { return ClassId; }
  int GetNumberOfSubs() override { return 0; }
  void AddToRenderQueue() override {}
  void Render(int, int) override {}
  void MoveTo(float x, float y, float z) { SetLocalPosition(x, y, z); } // the world position, for an object without parent
  int ClassId;
};

// A unit with a body: it holds the body and is the body's mentality part (a
// cycle that Unbind or Kill breaks). Its vision hands the test's lists to the
// current state.
class ZTestMentalityUnit : public ZMentalityCommandProcessor {
public:
  explicit ZTestMentalityUnit(const char* name = "unit", std::int32_t group = 1, std::int32_t objectType = 2) {
    ZTestBody* body = new ZTestBody(name);
    body->GroupID = group;
    Body_p = body;
    body->SetMentalityPart(this);
    body->Release();
    ObjectType = objectType;
  }
  ZGraphObjectBase* GetGraphObject() const override { return Dead_b ? nullptr : Body_p.Get(); }
  ZVector3 GetPosition() override { return ZMentalityTarget::WorldPosition(GetGraphObject()); }
  std::int32_t GetObjectType() const override { return ObjectType; }
  void UpdateVision() override {
    ++VisionUpdates;
    if (ZBehaviourState* state = GetCurrentBehaviourState()) state->VisionStep(Visible, Visible, Lost);
  }
  ZTestBody* Body() const { return static_cast<ZTestBody*>(Body_p.Get()); }
  void LoseBody() { Dead_b = true; } // the body stays and still names this unit as its part
  void Kill() { // the unit loses its body (its graph object lives on while others hold it)
    ZResourceHold<ZGraphObjectBase> body = Body_p;
    Body_p.Reset(nullptr);
    if (body) body->SetMentalityPart(nullptr);
  }

  ZResourceHold<ZGraphObjectBase> Body_p;
  bool Dead_b = false;
  std::int32_t ObjectType;
  int VisionUpdates = 0;
  std::vector<ZGraphObjectBase*> Visible;
  std::vector<ZGraphObjectBase*> Lost;
};
