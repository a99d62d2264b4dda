// The unit body: its defaults, binding to a graph object, distances to its
// target, the crowding tests, attack distances and turning.
#include "mentality/ZMentalityGameObject.h"
#include "mentality/ZPyMentalityGameObject.h"
#include "tests/mentality/ZMentalityTestHost.h"
#include "tests/mentality/ZUnitTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(UnitBodyTest, DefaultsAndTheResourceCreator) {
  ZResource* made = ZMentalityGameObject::Create(0);
  ZMentalityGameObject* unit = dynamic_cast<ZMentalityGameObject*>(made);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->GetClassId(), ZGraphObjClassId_MentalityObject);
  EXPECT_EQ(unit->NearAttackDistance, 1.0f);
  EXPECT_EQ(unit->FarAttackDistance, -1.0f);
  EXPECT_EQ(unit->ObjectType, 1);
  EXPECT_EQ(unit->ContinueSearchTime, 0.07f);
  const std::map<int, int> passability = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {4, 1}};
  EXPECT_EQ(unit->Passability, passability);
  EXPECT_EQ(unit->GetPassability(9), 0); // an unknown type is entered with class 0
  EXPECT_EQ(unit->Passability.count(9), 1u);
  EXPECT_EQ(unit->FreePoint.x, -10000.0f);
  EXPECT_EQ(unit->GetGraphObject(), nullptr);
  unit->Release();
}

TEST(UnitBodyTest, BindingTheSameObjectAgainKeepsItAndABoundUnitIsNamedAfterIt) {
  ZUnitBox* body = new ZUnitBox(0.3f, 1.8f);
  body->SetName(ZString("knight"));
  ZMentalityGameObject* unit = ZMentalityGameObject::ConstructBound(body);
  ASSERT_TRUE(ZMentalityTest::Script("import mentality_init\nmentality_init.inits.clear()\n")); // the recording module let go
  EXPECT_EQ(unit->GetName(), ZString("knight"));
  EXPECT_EQ(unit->NewSearchTime, 0.05f);
  EXPECT_EQ(body->GetMentalityPart(), unit);
  body->Release(); // the unit's reference keeps it
  unit->SetGraphObject(unit->GetGraphObject());
  ASSERT_EQ(unit->GetGraphObject(), body);
  EXPECT_EQ(body->GetRefCount(), 1);
  // The script object is kept by the unit until it shuts down.
  ZPythonObject script = unit->GetPyObject();
  EXPECT_EQ(ZPyMentalityGameObject::GetUnit(script.GetObject()), unit);
  EXPECT_EQ(unit->GetPyObject().GetObject(), script.GetObject());
  script.Clear();
  unit->Shutdown();
  EXPECT_EQ(unit->GetGraphObject(), nullptr);
  EXPECT_TRUE(unit->PyObject.IsNone());
  EXPECT_EQ(unit->GetRefCount(), 1);
  unit->Release();
}

TEST(UnitBodyTest, TargetDistanceIsMeasuredBetweenTheCylinders) {
  ZUnitWorld world(20, 20);
  world.FlatGround(0.0f);
  ZMentalityGameObject* unit = world.AddUnit(2.0f, 2.0f, 0.5f);
  ZMentalityGameObject* other = world.AddUnit(6.0f, 2.0f, 1.0f);
  ZMentalityGameObject* close = world.AddUnit(3.0f, 2.0f, 1.0f);
  struct Case {
    std::int32_t flag;
    ZMentalityGameObject* target;
    ZVector3 point;
    float expected;
  } cases[] = {
      {POINT_TARGET, nullptr, ZVector3(2.0f, 5.0f, 5.0f), 3.0f}, // horizontal only
      {MO_TARGET, other, ZVector3(), 4.0f - 0.5f - 1.0f},       // edge to edge
      {MO_TARGET, close, ZVector3(), 0.0f},                     // overlapping: never negative
      {NONE_TARGET, nullptr, ZVector3(), 0.0f},
  };
  for (const Case& c : cases) {
    ZMentalityTarget target;
    target.Flag = c.flag;
    target.Point = c.point;
    target.MentalityObject_p.Reset(c.target);
    unit->SetTarget(target);
    EXPECT_FLOAT_EQ(unit->GetTargetDistance(), c.expected);
    EXPECT_FLOAT_EQ(unit->GetTargetDistance(), c.expected); // the cached value is corrected too
  }
}

TEST(UnitBodyTest, CrowdingCosts) {
  ZUnitWorld world(20, 20);
  world.FlatGround(0.0f);
  ZMentalityGameObject* unit = world.AddUnit(2.0f, 2.0f, 0.5f);
  EXPECT_EQ(unit->GetCrowdingCost(8.0f, 0.0f, 8.0f), 0u); // nobody there
  world.AddUnit(8.0f, 8.0f, 0.5f);
  EXPECT_EQ(unit->GetCrowdingCost(8.0f, 0.0f, 8.0f), 999999u); // exactly there
  EXPECT_EQ(unit->GetCrowdingCost(8.5f, 0.0f, 8.0f), 50u);      // ratio 0.5
  EXPECT_EQ(unit->GetCrowdingCost(9.2f, 0.0f, 8.0f), 0u);       // apart
  const ZVector3 home = ZUnitWorld::Where(unit);
  EXPECT_FLOAT_EQ(home.x, 2.0f); // moved back after each test
  // Where it stands it is not moved at all: nothing of it is marked out of date
  // (its vertex lighting, as the render left it).
  world.AddUnit(2.5f, 2.0f, 0.5f);
  unit->GetGraphObject()->ClearFlags(GO_INVALID_VERTEX_LIGHTING);
  EXPECT_EQ(unit->GetCrowdingCost(home.x, home.y, home.z), 50u);
  EXPECT_FALSE(unit->GetGraphObject()->GetFlags(GO_INVALID_VERTEX_LIGHTING));
  for (std::int32_t type : {1, 4, 8, 16}) {
    world.AddUnit(12.0f, 12.0f, 0.5f, 1.8f, type);
  }
  EXPECT_EQ(unit->GetCrowdingCost(12.0f, 0.0f, 12.0f), 0u); // those types are no obstacles
  world.AddUnit(12.0f, 12.0f, 0.5f, 1.8f, 32);
  EXPECT_EQ(unit->GetCrowdingCost(12.0f, 0.0f, 12.0f), 999999u);
  // Two neighbours add up.
  world.AddUnit(15.0f, 3.25f, 0.5f);
  world.AddUnit(15.0f, 4.75f, 0.5f);
  EXPECT_EQ(unit->GetCrowdingCost(15.0f, 0.0f, 4.0f), 25u + 25u);
  // Without a current scene nobody is found.
  ZRenderBackEnd::CurrentScene_p = nullptr;
  EXPECT_EQ(unit->GetCrowdingCost(8.0f, 0.0f, 8.0f), 0u);
  ZRenderBackEnd::CurrentScene_p = &world.Scene;
}

// A body whose box stands beside its origin, shifted along x.
class ZShiftedBox : public ZUnitBox {
public:
  ZShiftedBox(float radius, float height, float shift) : ZUnitBox(radius, height) {
    RefAxisAlignedBox = ZAxisAlignedBox(ZVector3(shift - radius, 0.0f, -radius), ZVector3(shift + radius, height, radius));
  }
};

// The neighbours are the units the terrain files in the circle around the
// unit, whatever the scene's list holds.
TEST(UnitBodyTest, NeighboursAreTheTerrainsUnitsInTheCircle) {
  ZUnitWorld world(20, 20);
  world.FlatGround(0.0f);
  ZMentalityGameObject* unit = world.AddUnit(2.0f, 2.0f, 0.5f);
  const auto named = [](ZMentalityGameObject* u, const char* name) { u->GetGraphObject()->SetName(ZString(name)); };
  // Listed in the scene but filed nowhere: not a neighbour.
  named(world.AddUnitWithBody(8.0f, 8.0f, new ZUnitBox(0.5f, 1.8f)), "unfiled");
  EXPECT_EQ(unit->GetCrowdingCost(8.0f, 0.0f, 8.0f), 0u);
  // Filed in the terrain but not listed: a neighbour.
  ZMentalityGameObject* filed = world.AddUnit(8.0f, 12.0f, 0.5f);
  named(filed, "filed");
  world.Scene.MentalObjects_vp.pop_back();
  filed->Release();
  EXPECT_EQ(unit->GetCrowdingCost(8.0f, 0.0f, 12.0f), 999999u);
  // A unit riding a plain object is not looked at by the units-only query,
  // though it stands right there.
  ZUnitBox* rock = new ZUnitBox(1.0f, 0.5f);
  rock->SetName(ZString("rock"));
  rock->SetLocalPosition(14.0f, 0.0f, 14.0f);
  world.Scene.InsertGraphObject(rock, 0);
  rock->Release();
  ZUnitBox* riderBody = new ZUnitBox(0.5f, 1.8f);
  riderBody->AddRef();
  ZMentalityGameObject* rider = world.AddUnitWithBody(0.0f, 0.0f, riderBody);
  named(rider, "rider");
  rock->AddChild(riderBody);
  riderBody->SetLocalPosition(0.0f, 0.0f, 0.0f);
  riderBody->Release();
  EXPECT_FLOAT_EQ(ZUnitWorld::Where(rider).x, 14.0f);
  EXPECT_FLOAT_EQ(ZUnitWorld::Where(rider).z, 14.0f);
  EXPECT_EQ(unit->GetCrowdingCost(14.0f, 0.0f, 14.0f), 0u);
  // A body whose box stands 2 beside its origin touches a unit whose sphere
  // lies outside the circle around that origin: not a neighbour; one inside
  // it is, with the ratio of the two origins' distance.
  ZMentalityGameObject* shifted = world.AddUnitWithBody(4.0f, 16.0f, new ZShiftedBox(0.5f, 1.8f, 2.0f));
  world.Scene.InsertGraphObject(shifted->GetGraphObject(), 0);
  named(world.AddUnit(6.2f, 16.0f, 0.3f), "beside");
  named(world.AddUnit(5.5f, 16.0f, 0.3f), "close");
  std::vector<std::string> found;
  for (const auto& entry : shifted->GetNeighbourCollisions()) found.push_back(entry.second->GetName().c_str());
  EXPECT_EQ(found, std::vector<std::string>{"close"});
  // A current scene without terrain finds nobody, whoever it lists.
  ZScene bare;
  bare.MentalObjects_vp = world.Scene.MentalObjects_vp;
  ZRenderBackEnd::CurrentScene_p = &bare;
  EXPECT_EQ(unit->GetCrowdingCost(8.0f, 0.0f, 12.0f), 0u);
  bare.MentalObjects_vp.clear();
  ZRenderBackEnd::CurrentScene_p = &world.Scene;
}

TEST(UnitBodyTest, AttackDistancesCompareTheSquaredDistance) {
  ZUnitWorld world(20, 20);
  world.FlatGround(0.0f);
  ZMentalityGameObject* unit = world.AddUnit(2.0f, 2.0f);
  ZMentalityGameObject* other = world.AddUnit(4.0f, 2.0f);
  EXPECT_EQ(unit->CheckAttackDistance(other->GetGraphObject()), 0); // d² = 4, far is -1
  unit->SetAttackRanges(4.0f, 9.0f);
  EXPECT_EQ(unit->CheckAttackDistance(other->GetGraphObject()), 1);
  unit->SetAttackRanges(3.0f, 4.0f);
  EXPECT_EQ(unit->CheckAttackDistance(other->GetGraphObject()), 2);
  EXPECT_EQ(unit->CheckAttackDistance(nullptr), 0);
}

TEST(UnitBodyTest, LookAtPointFacesEachQuadrant) {
  ZUnitWorld world(20, 20);
  world.FlatGround(0.0f);
  ZMentalityGameObject* unit = world.AddUnit(10.0f, 10.0f);
  const ZVector3 targets[] = {{13.0f, 0.0f, 14.0f}, {6.0f, 0.0f, 13.0f}, {7.0f, 0.0f, 6.0f}, {14.0f, 0.0f, 7.0f}, {10.0f, 0.0f, 2.0f}};
  for (const ZVector3& t : targets) {
    unit->LookAtPoint(t.x, t.y, t.z);
    const ZMatrix4& m = unit->GetGraphObject()->GetLocalMatrix();
    ZVector3 want(t.x - 10.0f, 0.0f, t.z - 10.0f);
    want.NormalizeIfLonger(1e-6f);
    EXPECT_NEAR(m.m[8], want.x, 1e-4f) << t.x << "," << t.z;
    EXPECT_NEAR(m.m[10], want.z, 1e-4f) << t.x << "," << t.z;
    EXPECT_NEAR(m.m[12], 10.0f, 1e-4f); // it turns in place
  }
}

} // namespace
