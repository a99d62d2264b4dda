// The graph-object base: lazy matrices on a small tree, children and their
// references, scale and rotation, scene membership, the fog of war, and the
// lazily kept bounds.
#include "tests/scene/ZSceneTestObjects.h"

#include "core/ZAssert.h"
#include "core/ZMathConstants.h"
#include "mentality/ZMap.h"
#include "platform/WhMessageBox.h"
#include "scene/mesh/ZGraphObjectBounds.h"
#include "scene/world/ZScene.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

ZMatrix4 Translation(float x, float y, float z) {
  ZMatrix4 m;
  m.SetTranslation(ZVector3(x, y, z));
  return m;
}

// Row-vector rotation about Y by 90 degrees: x goes to -z, z to x.
ZMatrix4 QuarterTurnY(float tx, float ty, float tz) {
  ZMatrix4 m(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, tx, ty, tz, 1);
  return m;
}

testing::AssertionResult MatrixNear(const ZMatrix4& a, const ZMatrix4& b, float tolerance = 1e-5f) {
  for (int i = 0; i < 16; ++i)
    if (std::fabs(a.m[i] - b.m[i]) > tolerance)
      return testing::AssertionFailure() << "element " << i << ": " << a.m[i] << " vs " << b.m[i];
  return testing::AssertionSuccess();
}

void ExpectNear(const ZVector3& a, const ZVector3& b, float tolerance = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// root (turned 90 degrees about Y, at (10, 0, 0)) -> mid (at (0, 0, 5)) -> leaf (at (1, 0, 0)).
class ZGraphTreeTest : public testing::Test {
protected:
  void SetUp() override {
    WhSetMessageBoxBatch(true);
    Root = new ZTestGraphObject("root");
    Mid = new ZTestGraphObject("mid");
    Leaf = new ZTestGraphObject("leaf");
    Root->AddChild(Mid);
    Mid->AddChild(Leaf);
    Mid->Release();
    Leaf->Release();
    Root->SetLocalMatrix(QuarterTurnY(10, 0, 0));
    Mid->SetLocalMatrix(Translation(0, 0, 5));
    Leaf->SetLocalMatrix(Translation(1, 0, 0));
  }
  void TearDown() override { Root->Release(); }

public:
  ZTestGraphObject* Root = nullptr;
  ZTestGraphObject* Mid = nullptr;
  ZTestGraphObject* Leaf = nullptr;
};

TEST_F(ZGraphTreeTest, MatricesAgainstHandValues) {
  struct Case {
    const char* Name;
    std::function<void(ZGraphTreeTest&)> Change;
    ZVector3 LeafWorld;  // translation of the leaf's world matrix
    ZVector3 LeafXAxis;  // first row of the leaf's world matrix
  };
  const Case cases[] = {
      {"inherited", [](ZGraphTreeTest&) {}, {15, 0, -1}, {0, 0, -1}},
      {"leaf keeps its orientation",
       [](ZGraphTreeTest& t) {
         t.Leaf->ClearFlags(GO_INHERIT_ROTATION);
         t.Leaf->InvalidateWorldMatrix();
       },
       {16, 0, 0},
       {1, 0, 0}},
      {"mid keeps its orientation, leaf inherits mid",
       [](ZGraphTreeTest& t) {
         t.Mid->ClearFlags(GO_INHERIT_ROTATION);
         t.Mid->InvalidateWorldMatrix();
       },
       {11, 0, 5},
       {1, 0, 0}},
      {"parent's own scale enters without rotation",
       [](ZGraphTreeTest& t) {
         t.Mid->SetScale(2, 3, 4);
         t.Leaf->ClearFlags(GO_INHERIT_ROTATION);
         t.Leaf->InvalidateWorldMatrix();
       },
       {17, 0, 0},
       {2, 0, 0}},
      {"world matrix set on mid",
       [](ZGraphTreeTest& t) { t.Mid->SetWorldMatrix(Translation(3, 4, 5)); },
       {4, 4, 5},
       {1, 0, 0}},
      {"stale local, then the parent moves: mid stays where it was put",
       [](ZGraphTreeTest& t) {
         t.Mid->SetWorldMatrix(Translation(3, 4, 5));
         t.Root->SetLocalMatrix(Translation(100, 0, 0));
       },
       {4, 4, 5},
       {1, 0, 0}},
      {"leaf rotated in its own frame",
       [](ZGraphTreeTest& t) { t.Leaf->Rotate(ZHalfPi, 0, 0); },
       {15, 0, -1},
       {-1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    c.Change(*this);
    const ZMatrix4& world = Leaf->GetWorldMatrix();
    ExpectNear(world.GetTranslation(), c.LeafWorld, 1e-4f);
    ExpectNear(ZVector3(world.m[0], world.m[1], world.m[2]), c.LeafXAxis, 1e-4f);
    // The invariant: at most one of the two matrices out of date, and local x parent = world.
    for (ZGraphObjectBase* o : {static_cast<ZGraphObjectBase*>(Root), static_cast<ZGraphObjectBase*>(Mid),
                                static_cast<ZGraphObjectBase*>(Leaf)}) {
      EXPECT_FALSE(o->GetFlags(GO_INVALID_WORLD_MATRIX) && o->GetFlags(GO_INVALID_LOCAL_MATRIX));
    }
    if (Mid->GetFlags(GO_INHERIT_ROTATION)) {
      EXPECT_TRUE(MatrixNear(Mid->GetLocalMatrix() * Root->GetWorldMatrix(), Mid->GetWorldMatrix(), 1e-4f));
    }
  }
}

TEST_F(ZGraphTreeTest, SetWorldMatrixGivesLocalAgainstTheParentWithoutRecomputingTheWorld) {
  const ZMatrix4 w = Translation(3, 4, 5);
  Mid->SetWorldMatrix(w);
  EXPECT_TRUE(Mid->GetFlags(GO_INVALID_LOCAL_MATRIX));
  EXPECT_FALSE(Mid->GetFlags(GO_INVALID_WORLD_MATRIX));
  EXPECT_TRUE(MatrixNear(Mid->GetLocalMatrix(), w * ZMatrix4::GetAffineInverse(Root->GetWorldMatrix())));
  EXPECT_EQ(Mid->GetWorldMatrix(), w);
  ExpectNear(Mid->GetPosition(), Mid->GetLocalMatrix().GetTranslation()); // the local translation
}

TEST_F(ZGraphTreeTest, ScaleAndSetScaleIncludingZeros) {
  testing::internal::CaptureStdout();
  Leaf->Scale(2, 2, 2);
  Leaf->Scale(2, 2, 2);
  const std::string trace = testing::internal::GetCapturedStdout();
  EXPECT_EQ(trace, "ZGOB::Scale( 2.000000 )\n--- was: 1.000000\n--- new: 2.000000\n--- m._11: 2.000000\n"
                   "ZGOB::Scale( 2.000000 )\n--- was: 2.000000\n--- new: 4.000000\n--- m._11: 4.000000\n");
  ExpectNear(Leaf->GetScaleFactors(), ZVector3(4, 4, 4));
  Leaf->SetScale(1, 1, 1);
  EXPECT_FLOAT_EQ(Leaf->GetLocalMatrix().m[0], 1.0f);
  ExpectNear(Leaf->GetPosition(), ZVector3(1, 0, 0)); // the scale applies before the local transform

  Leaf->SetScale(0, 2, 0);
  ExpectNear(Leaf->GetScaleFactors(), ZVector3(0.001f, 2, 0.001f));
  Leaf->SetScale(1, 1, 1);
  EXPECT_NEAR(Leaf->GetLocalMatrix().m[0], 1.0f, 1e-4f);
  EXPECT_NEAR(Leaf->GetLocalMatrix().m[5], 1.0f, 1e-4f);

  // A zero factor of the relative Scale counts as 0.001 as well, so a later SetScale stays finite.
  testing::internal::CaptureStdout();
  Leaf->Scale(0, 1, 1);
  testing::internal::GetCapturedStdout();
  EXPECT_FLOAT_EQ(Leaf->GetScaleFactors().x, 0.001f);
  Leaf->SetScale(1, 1, 1);
  EXPECT_TRUE(std::isfinite(Leaf->GetLocalMatrix().m[0]));
  EXPECT_NEAR(Leaf->GetLocalMatrix().m[0], 1.0f, 1e-3f);
}

TEST(ZGraphObjectBaseTest, NewObjectDefaults) {
  ZTestGraphObject* o = new ZTestGraphObject();
  EXPECT_EQ(o->GetWorldMatrix(), ZMatrix4::Identity);
  EXPECT_EQ(o->GetLocalMatrix(), ZMatrix4::Identity);
  ExpectNear(o->GetPosition(), ZVector3());
  EXPECT_TRUE(o->IsVisible());
  EXPECT_EQ(o->GetAllFlags(), 0xF014u);
  EXPECT_EQ(o->GetPriority(), 0);
  EXPECT_EQ(o->GetCollidingVolumeType(), 3);
  EXPECT_EQ(o->GetObjectPassibility(), -1);
  EXPECT_EQ(o->SceneIndex, 1000000u);
  EXPECT_EQ(o->GetClassId(), ZGraphObjClassId_Base);
  EXPECT_EQ(o->Clone(), nullptr);
  EXPECT_EQ(o->GetChild(0), nullptr);
  EXPECT_EQ(o->GetChild(-1), nullptr);
  EXPECT_EQ(o->GetGroupsAnimator(false), nullptr);
  EXPECT_NE(o->GetGroupsAnimator(true), nullptr); // made on demand, destroyed with the object
  EXPECT_EQ(o->GetGroupsAnimator(false), o->GetGroupsAnimator(true));
  EXPECT_EQ(o->GetBoneByName("root"), nullptr);
  ZMap map; // the object's own nodes map gives its passability
  map.Passability = 7;
  o->SetMapNode(&map);
  EXPECT_EQ(o->GetObjectPassibility(), 7);
  o->Release();
}

TEST(ZGraphObjectBaseTest, AddChildMovesKeepCountsOrderAndPriorities) {
  WhSetMessageBoxBatch(true);
  ZTestGraphObject* a = new ZTestGraphObject("a");
  ZTestGraphObject* b = new ZTestGraphObject("b");
  ZTestGraphObject* c = new ZTestGraphObject("c");
  ZTestGraphObject* d = new ZTestGraphObject("d");
  b->SetPriority(7);
  d->SetPriority(5);
  a->AddChild(c);
  EXPECT_EQ(c->GetRefCount(), 2);
  b->AddChild(d);
  b->AddChild(c); // moves c from a to b, behind d
  EXPECT_EQ(c->GetRefCount(), 2);
  EXPECT_EQ(a->GetNumberOfChildren(), 0);
  ASSERT_EQ(b->GetNumberOfChildren(), 2);
  EXPECT_EQ(b->GetChild(0), d);
  EXPECT_EQ(b->GetChild(1), c);
  EXPECT_EQ(c->GetParent(), b);
  EXPECT_EQ(c->GetPriority(), 7); // took the parent's
  EXPECT_EQ(d->GetPriority(), 5); // kept its own

  // The object itself or an ancestor: refused with an assertion, nothing changes.
  const int asserts = ZAssertionCount();
  c->AddChild(b);
  c->AddChild(c);
  EXPECT_EQ(ZAssertionCount(), asserts + 2);
  EXPECT_EQ(b->GetParent(), nullptr);
  EXPECT_EQ(c->GetNumberOfChildren(), 0);
  EXPECT_EQ(b->GetRefCount(), 1);

  a->RemoveChild(c); // not a's child: nothing
  EXPECT_EQ(c->GetParent(), b);
  c->DetachFromParent();
  EXPECT_EQ(c->GetParent(), nullptr);
  EXPECT_EQ(c->GetRefCount(), 1);
  EXPECT_EQ(b->GetNumberOfChildren(), 1);

  a->AddChild(nullptr);
  EXPECT_EQ(ZAssertionCount(), asserts + 3);
  for (ZTestGraphObject* o : {a, b, c, d}) o->Release();
}

TEST(ZGraphObjectBaseTest, SceneMembershipFollowsTheTree) {
  WhSetMessageBoxBatch(true);
  ZScene scene;
  ZTestGraphObject* parent = new ZTestGraphObject("parent");
  ZTestGraphObject* child = new ZTestGraphObject("child");
  parent->AddChild(child);
  child->Release();

  parent->SetScene(&scene);
  EXPECT_EQ(parent->GetScene(), &scene);
  EXPECT_EQ(child->GetScene(), &scene);
  ASSERT_EQ(scene.GetObjectTableSize(), 2u);
  EXPECT_EQ(scene.GetRegisteredObject(static_cast<std::int32_t>(child->SceneIndex)), child);
  EXPECT_EQ(scene.GetRegisteredObject(static_cast<std::int32_t>(parent->SceneIndex)), parent);
  EXPECT_EQ(parent->GetRefCount(), 2);
  EXPECT_EQ(child->GetRefCount(), 2);

  // The same scene again: the slots stay, the table grows no holes.
  const std::uint32_t slot = parent->SceneIndex;
  parent->SetScene(&scene);
  EXPECT_EQ(parent->SceneIndex, slot);
  EXPECT_EQ(scene.GetObjectTableSize(), 2u);
  EXPECT_EQ(parent->GetRefCount(), 2);

  // A new child joins its parent's scene; SetParent(null) keeps the scene; RemoveChild clears it.
  ZTestGraphObject* late = new ZTestGraphObject("late");
  parent->AddChild(late);
  EXPECT_EQ(late->GetScene(), &scene);
  late->SetParent(nullptr);
  EXPECT_EQ(late->GetScene(), &scene);
  late->SetParent(parent);
  parent->RemoveChild(late);
  EXPECT_EQ(late->GetScene(), nullptr);
  EXPECT_EQ(late->SceneIndex, 1000000u);
  EXPECT_EQ(late->GetRefCount(), 1);
  late->Release();

  // An object whose only reference is the scene table's survives its own SetScene until the end.
  ZTestGraphObject* lone = new ZTestGraphObject("lone");
  lone->SetScene(&scene);
  lone->Release();
  EXPECT_EQ(lone->GetRefCount(), 1);
  lone->SetScene(nullptr); // destroyed at the end of the call, not inside it

  parent->Release(); // the table still holds parent and child
  EXPECT_EQ(parent->GetRefCount(), 1);
}

TEST(ZGraphObjectBaseTest, FogOfWarTable) {
  ZTestSceneEnvironment environment;
  struct Case {
    bool Fog, LocalPlayer;
    std::int32_t Group;
    std::uint32_t Seen;
    bool Visible;
  };
  const Case cases[] = {
      {false, true, 2, 0, true},  // switch off: everything shows
      {true, true, 0, 0, true},   // no side
      {true, true, 1, 0, true},   // the local player's side
      {true, true, 2, 0, false},  // another side, unseen
      {true, true, 2, 1, true},   // another side, seen
      {true, false, 2, 0, true},  // no local player: nothing to hide from
  };
  ZTestGraphObject* o = new ZTestGraphObject();
  for (const Case& c : cases) {
    environment.FogOn = c.Fog;
    environment.HasLocalPlayer = c.LocalPlayer;
    o->GroupID = c.Group;
    o->SeenCount = c.Seen;
    EXPECT_EQ(o->IsVisibleInFogOfWar(), c.Visible)
        << "fog " << c.Fog << " local " << c.LocalPlayer << " group " << c.Group << " seen " << c.Seen;
  }
  o->Release();
}

TEST(ZGraphObjectBaseTest, WorldSphereFollowsTheWorldMatrixAndTheFirstRowsLength) {
  ZTestGraphObject* o = new ZTestGraphObject();
  o->SetSphere(ZVector3(1, 2, 3), 4);
  o->SetScale(2, 1, 1);
  o->SetLocalPosition(10, 0, 0);
  const ZSphere3 s = o->GetWorldSphere();
  ExpectNear(s.Center, ZVector3(12, 2, 3));
  EXPECT_FLOAT_EQ(s.Radius, 8.0f);
  o->Release();
}

// The world sphere is kept between reads: every way the world matrix or the
// bound sphere changes makes it again, read after read.
TEST(ZGraphObjectBaseTest, KeptWorldSphereFollowsEveryChange) {
  ZTestGraphObject* parent = new ZTestGraphObject("parent");
  ZTestGraphObject* o = new ZTestGraphObject("o");
  parent->AddChild(o);
  o->SetSphere(ZVector3(1, 0, 0), 1);
  struct Case {
    const char* Name;
    std::function<void()> Change;
    ZVector3 Centre;
    float Radius;
  } cases[] = {
      {"as made", [] {}, {1, 0, 0}, 1},
      {"local position", [&] { o->SetLocalPosition(0, 5, 0); }, {1, 5, 0}, 1},
      {"parent moved", [&] { parent->SetLocalPosition(10, 0, 0); }, {11, 5, 0}, 1},
      {"world matrix set", [&] {
         ZMatrix4 m;
         m.SetTranslation(ZVector3(0, 0, 7));
         o->SetWorldMatrix(m);
       }, {1, 0, 7}, 1},
      {"sphere set", [&] { o->SetSphere(ZVector3(0, 2, 0), 3); }, {0, 2, 7}, 3},
      {"scaled", [&] { o->SetScale(2, 2, 2); }, {0, 4, 7}, 6},
      {"parent moved again", [&] { parent->SetLocalPosition(0, 0, 0); }, {-10, 4, 7}, 6},
  };
  for (const Case& c : cases) {
    c.Change();
    for (int read = 0; read < 2; ++read) {
      const ZSphere3 s = o->GetWorldSphere();
      ExpectNear(s.Center, c.Centre);
      EXPECT_FLOAT_EQ(s.Radius, c.Radius) << c.Name;
    }
  }
  parent->Release();
  o->Release();
}

TEST(ZGraphObjectBoundsTest, LazyVolumesSettersAndCopies) {
  WhSetMessageBoxBatch(true);
  ZCountingBoundsObject* o = new ZCountingBoundsObject();
  for (int b = 0; b < ZGraphObjectBounds::BoundCount; ++b) EXPECT_TRUE(o->IsBoundOutOfDate(b));
  o->GetSphere();
  o->GetSphere();
  EXPECT_EQ(o->SphereUpdates, 1);
  o->InvalidateBounds();
  o->GetSphere();
  EXPECT_EQ(o->SphereUpdates, 2);

  // A base object's volume is set, never computed: reading it unset asserts and yields the zeroed record.
  ZTestGraphObject* base = new ZTestGraphObject();
  const int asserts = ZAssertionCount();
  EXPECT_FLOAT_EQ(base->GetSphere().Radius, 0.0f);
  EXPECT_EQ(ZAssertionCount(), asserts + 1);
  base->SetSphere(ZVector3(1, 2, 3), 4);
  EXPECT_EQ(base->GetSphere().Center, ZVector3(1, 2, 3));
  EXPECT_EQ(ZAssertionCount(), asserts + 1);

  base->RefAxisAlignedBox = ZAxisAlignedBox(ZVector3(-1, 0, -3), ZVector3(1, 4, 3));
  const ZCylinder3 upright = base->GetUprightCylinder();
  EXPECT_EQ(upright.Center, ZVector3(0, 2, 0));
  EXPECT_EQ(upright.Axis, ZVector3(0, 1, 0));
  EXPECT_FLOAT_EQ(upright.Height, 4.0f);
  EXPECT_FLOAT_EQ(upright.Radius, 3.0f);
  EXPECT_FLOAT_EQ(base->RefCylinder.Radius, 3.0f);

  // SetCylinder keeps the record's other words; CopyBoundsTo leaves the target's reference set.
  base->GetCylinder(); // asserts once: not set yet
  const_cast<ZCylinder3&>(base->GetCylinder()).Solid_b = true;
  base->SetCylinder(ZVector3(0, 1, 0), ZVector3(0, 1, 0), 2, 0.5f);
  EXPECT_TRUE(base->GetCylinder().Solid_b);
  EXPECT_FLOAT_EQ(base->GetCylinder().Radius, 0.5f);
  o->RefSphere = ZSphere3(ZVector3(9, 9, 9), 9);
  base->CopyBoundsTo(o);
  EXPECT_FALSE(o->IsBoundOutOfDate(ZGraphObjectBounds::Bound_Cylinder));
  EXPECT_TRUE(o->GetCylinder().Solid_b);
  EXPECT_EQ(o->GetSphere().Center, ZVector3(1, 2, 3));
  EXPECT_FLOAT_EQ(o->RefSphere.Radius, 9.0f);
  EXPECT_FLOAT_EQ(o->RefCylinder.Radius, 0.0f);
  base->Release();
  o->Release();
}

} // namespace
