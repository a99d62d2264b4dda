// Lights without a display: the packed contribution of Evaluate, the evaluation
// bracket, and Update gathering its reach from the scene's landscape, telling
// objects that leave and arrive, and re-evaluating after every change.
#include "core/ZAssert.h"
#include "platform/WhMessageBox.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/world/ZLight.h"
#include "scene/world/ZScene.h"
#include "tests/scene/ZLightTestObjects.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Expected holds one signed byte per colour channel, red lowest, below a top byte of 0xFF. In the
// first case red 2 x 127 = 254 clamps to 0x7F, green 0.5 x 127 = 63.5 truncates to 0x3F, and blue
// -1 x 127 = -127 is stored as 0x81.
struct EvaluateCase {
  const char* Name;
  int Type;
  ZVector3 LightPosition;
  ZVector3 Color;
  float Range;
  float Atten[3];
  float Theta, Phi;
  ZVector3 Vertex, Normal;
  std::uint32_t Expected;
};

// At distance zero an infinite attenuation factor gives 0 x Inf, which is NaN, so that case covers
// more than a plain overflow.
const float Inf = std::numeric_limits<float>::infinity();

TEST(ZLightEvaluate, PackedContributions) {
  // Spot factor inside the inner angle: ((1 - cos 0.5) / (cos 0.25 - cos 0.5)) ^ 1 = 1.3404;
  // 0.5 x 1.3404 x 127 = 85.1 -> 0x55.
  const EvaluateCase cases[] = {
      {"omni, clamped and negative", ZLight::omni, {0, 1, 0}, {2, 0.5f, -1}, 100, {1, 0, 0}, 0, 0, {0, 0, 0}, {0, 1, 0}, 0xFF813F7Fu},
      {"at the range edge", ZLight::omni, {0, 1, 0}, {1, 1, 1}, 1, {1, 0, 0}, 0, 0, {0, 0, 0}, {0, 1, 0}, 0xFF7F7F7Fu},
      {"beyond the range", ZLight::omni, {0, 1, 0}, {1, 1, 1}, 0.999f, {1, 0, 0}, 0, 0, {0, 0, 0}, {0, 1, 0}, ZLight::Nothing},
      {"attenuated", ZLight::omni, {0, 2, 0}, {1, 1, 1}, 100, {1, 0.5f, 0}, 0, 0, {0, 0, 0}, {0, 1, 0}, 0xFF3F3F3Fu},
      {"facing away", ZLight::omni, {0, 1, 0}, {1, 1, 1}, 100, {1, 0, 0}, 0, 0, {0, 0, 0}, {0, -1, 0}, ZLight::Nothing},
      {"at the light, facing up", ZLight::omni, {0, 0, 0}, {1, 1, 1}, 100, {1, 0, 0}, 0, 0, {0, 0, 0}, {0, 1, 0}, 0xFF7F7F7Fu},
      {"at the light, facing down", ZLight::omni, {0, 0, 0}, {1, 1, 1}, 100, {1, 0, 0}, 0, 0, {0, 0, 0}, {0, -1, 0}, ZLight::Nothing},
      {"spot on its axis", ZLight::spot, {0, 10, 0}, {0.5f, 0.5f, 0.5f}, 20, {1, 0, 0}, 0.25f, 0.5f, {0, 0, 0}, {0, 1, 0}, 0xFF555555u},
      {"spot 45 degrees off", ZLight::spot, {0, 10, 0}, {1, 1, 1}, 20, {1, 0, 0}, 0.25f, 0.5f, {10, 0, 0}, {0, 1, 0}, ZLight::Nothing},
      {"directional", ZLight::dir, {0, 1, 0}, {1, 1, 1}, 100, {1, 0, 0}, 0, 0, {0, 0, 0}, {0, 1, 0}, ZLight::Nothing},
      {"unset", ZLight::unset, {0, 1, 0}, {1, 1, 1}, 100, {1, 0, 0}, 0, 0, {0, 0, 0}, {0, 1, 0}, ZLight::Nothing},
      // Values whose arithmetic is not finite come out as finite packed values.
      {"spot of equal angles", ZLight::spot, {0, 10, 0}, {1, 1, 1}, 20, {1, 0, 0}, 0, 0, {0, 0, 0}, {0, 1, 0}, ZLight::Nothing},
      {"spot of reversed angles", ZLight::spot, {0, 10, 0}, {1, 1, 1}, 20, {1, 0, 0}, 0.5f, 0.25f, {0, 0, 0}, {0, 1, 0}, ZLight::Nothing},
      {"zero colour at the light", ZLight::omni, {0, 0, 0}, {0, 1, 0}, 100, {1, 0, 0}, 0, 0, {0, 0, 0}, {0, 1, 0}, 0xFF007F00u},
      {"infinite attenuation", ZLight::omni, {0, 0, 0}, {1, 1, 1}, 100, {1, Inf, Inf}, 0, 0, {0, 0, 0}, {0, 1, 0}, ZLight::Nothing},
      {"infinite colour", ZLight::omni, {0, 1, 0}, {Inf, -Inf, 1}, 100, {1, 0, 0}, 0, 0, {0, 0, 0}, {0, 1, 0}, 0xFF7F807Fu},
  };
  WhSetMessageBoxBatch(true);
  for (const EvaluateCase& c : cases) {
    ZLight light;
    // A new light is already unset, so that case tests the constructed state and makes no SetType
    // call.
    if (c.Type != ZLight::unset) light.SetType(c.Type);
    light.SetLocalPosition(c.LightPosition.x, c.LightPosition.y, c.LightPosition.z);
    light.SetColor(c.Color.x, c.Color.y, c.Color.z);
    light.SetRange(c.Range);
    light.SetAtten(c.Atten[0], c.Atten[1], c.Atten[2]);
    light.SetTheta(c.Theta);
    light.SetPhi(c.Phi);
    // The identity matrix makes object space equal scene space, so the table's vertices and light
    // positions share one frame. The setters come first because BeginEval derives the evaluation
    // position from the light's own.
    light.BeginEval(ZMatrix4::Identity);
    EXPECT_EQ(light.Evaluate(c.Vertex, c.Normal), c.Expected) << c.Name;
    light.EndEval();
  }
}

TEST(ZLightEvaluate, BeginEvalCarriesTheLightIntoTheObjectsSpace) {
  ZLight light;
  light.SetType(ZLight::omni);
  light.SetLocalPosition(5, 1, 0);
  // Range and attenuation keep their defaults, so the values below also need a default range of at
  // least sqrt(26) = 5.1 and no dimming.
  light.SetColor(1, 1, 1);
  ZMatrix4 world; // the object stands at (5, 0, 0)
  // Element 12 is the x translation, as vectors are rows multiplied from the left.
  world.m[12] = 5.0f;
  light.BeginEval(world);
  // The light goes through the inverse of the object's matrix: (5, 1, 0) less (5, 0, 0) is (0, 1,
  // 0).
  EXPECT_EQ(light.EvalPosition, ZVector3(0, 1, 0));
  EXPECT_EQ(light.Evaluate({0, 0, 0}, {0, 1, 0}), 0xFF7F7F7Fu);
  EXPECT_EQ(light.Evaluate({5, 0, 0}, {0, 1, 0}), 0xFF181818u); // cos = 1 / sqrt(26): 24.9
  light.EndEval();
}

TEST(ZLightEvaluate, SetAtten2TakesNearAndFar) {
  ZLight light;
  // With near at 0 and far at 10 the factors are 1, 1/10 and 1/100, the last being the square of
  // the second.
  light.SetAtten2(0, 10);
  EXPECT_FLOAT_EQ(light.Atten[0], 1.0f);
  EXPECT_FLOAT_EQ(light.Atten[1], 0.1f);
  EXPECT_FLOAT_EQ(light.Atten[2], 0.01f);
}

TEST(ZLightEvaluate, EvaluationOutOfTurnAssertsAndSaysSo) {
  WhSetMessageBoxBatch(true);
  ZLight light;
  // The assertion counter outlives a single test, so only the difference from here means anything.
  const int before = ZAssertionCount();
  testing::internal::CaptureStdout();
  light.BeginEval(ZMatrix4::Identity);
  // The second call asserts but leaves the bracket open, so the first EndEval below still closes
  // it properly and only the second one asserts. That makes two assertions in all.
  light.BeginEval(ZMatrix4::Identity);
  EXPECT_TRUE(light.Evaluating_b);
  light.EndEval();
  light.EndEval();
  EXPECT_FALSE(light.Evaluating_b);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ZAssertionCount(), before + 2);
  EXPECT_EQ(out, "BeginEval called twice in a row\nEndEval called twice in a row\n");
}

// A scene with a landscape and a light in its plain list.
class ZLightUpdateTest : public testing::Test {
protected:
  // The log is shared by all the test objects, so entries left by an earlier test are dropped
  // before anything is lit.
  void SetUp() override {
    WhSetMessageBoxBatch(true);
    ZLightLog().clear();
    Scene.MakeLandscape();
    Light = new ZLight();
    Scene.AddGraphObjectBase(Light);
  }
  // Gives up the references that came from new, while Scene still exists. A test that releases the
  // light or an object early must replace Light or erase the entry from Objects, or it is released
  // twice here.
  void TearDown() override {
    Light->Release();
    for (ZLitTestObject* o : Objects) o->Release();
  }
  // The box extends by half on both sides of the position, which decides the reach at the edges:
  // an object at x = 15 starts at 14.5.
  ZLitTestObject* Place(const char* name, const ZVector3& position, float half = 0.5f) {
    ZLitTestObject* object = new ZLitTestObject(name, position, half);
    Scene.InsertGraphObject(object, 0);
    Objects.push_back(object);
    return object;
  }
  // Swapping empties the shared log, so each check sees just the events since the previous Take.
  Log Take() {
    Log log;
    log.swap(ZLightLog());
    return log;
  }
  // What the light reached besides the terrain's nodes (the spanning root is reached too).
  std::vector<ZGraphObjectBase*> Reached() const {
    // The light's own order is kept, because tests compare it as well as the contents.
    std::vector<ZGraphObjectBase*> objects;
    for (ZGraphObjectBase* object : Light->GetLitObjects())
      if (object->GetClassId() != ZGraphObjClassId_Terrain) objects.push_back(object);
    return objects;
  }
  // Converts to base pointers so that the list can be compared with Reached directly.
  std::vector<ZGraphObjectBase*> Lit(std::initializer_list<ZLitTestObject*> objects) {
    return std::vector<ZGraphObjectBase*>(objects.begin(), objects.end());
  }

  ZScene Scene;
  ZLight* Light = nullptr;
  std::vector<ZLitTestObject*> Objects;
};

TEST_F(ZLightUpdateTest, MovesGatherTheReachAgainAndTellLeaversInOrder) {
  ZLitTestObject* a = Place("a", {0, 0, 0});
  ZLitTestObject* b = Place("b", {15, 0, 0});
  ZLitTestObject* c = Place("c", {35, 0, 0});
  ZLitTestObject* d = Place("d", {-5, 0, 0});
  Light->SetType(ZLight::omni);
  Light->SetRange(20);
  Light->SetLocalPosition(0, 5, 0);
  Scene.Update();
  EXPECT_EQ(Reached(), Lit({a, b, d}));
  // A plus marks an object being lit and a minus one being told that the light has left it. c is
  // out, its near face being 34.5 away along x with a range of 20.
  EXPECT_EQ(Take(), (Log{"a+", "b+", "d+"}));

  Scene.Update(); // nothing changed: no work
  EXPECT_TRUE(Take().empty());

  Light->SetLocalPosition(21, 5, 0); // a box face plane now lies 20.5 from the light
  Scene.Update();
  // a and d left (in the light's order), c arrived; new ones first, then the kept.
  EXPECT_EQ(Reached(), Lit({c, b}));
  // Leavers are told before anything is lit again, and b is re-evaluated although it never left,
  // since the light's position changed.
  EXPECT_EQ(Take(), (Log{"a-", "d-", "c+", "b+"}));
}

TEST_F(ZLightUpdateTest, AChangeThatIsNoMoveReEvaluatesWithoutAskingAgain) {
  Place("a", {0, 0, 0});
  ZLitTestObject* far = Place("far", {50, 0, 0});
  Light->SetType(ZLight::omni);
  Light->SetRange(10);
  Light->SetLocalPosition(0, 5, 0);
  Scene.Update();
  EXPECT_EQ(Take(), (Log{"a+"}));

  // Moving an object does not notify the light.
  far->SetLocalPosition(2, 0, 0); // now in reach, but only a query would find it
  Light->SetColor(1, 0, 0);
  Scene.Update();
  EXPECT_EQ(Take(), (Log{"a+"}));

  // Setting the same value still counts as a change of reach. The new query finds far, which is
  // lit ahead of the kept a.
  Light->SetRange(10); // the reach changed: it asks again
  Scene.Update();
  EXPECT_EQ(Take(), (Log{"far+", "a+"}));
}

TEST_F(ZLightUpdateTest, AChangeAfterTheUpdateOfTheSameFrameIsHandledNextFrame) {
  Place("a", {0, 0, 0});
  Light->SetType(ZLight::omni);
  Light->SetLocalPosition(0, 5, 0);
  Scene.Update();
  EXPECT_EQ(Take(), (Log{"a+"}));
  // Still the same frame count: the change must not wait for some later one.
  Light->SetColor(0, 1, 0);
  // The change is stamped later than the update that has just run. With equal stamps the light
  // would look up to date and the new colour would be skipped.
  EXPECT_GT(Light->ChangedStamp, Light->UpdatedStamp);
  Scene.Update();
  EXPECT_EQ(Take(), (Log{"a+"}));
  // The later stamp must cause one re-evaluation, not one in every following frame.
  Scene.Update();
  EXPECT_TRUE(Take().empty());
}

TEST_F(ZLightUpdateTest, SpotLightsReachWhatTheirConeHolds) {
  ZLitTestObject* below = Place("below", {0, 0, 0});
  Place("aside", {10, 0, 0});
  Place("behind", {0, 12, 0});
  Place("beyond", {0, -15, 0});
  ZLitTestObject* edge = Place("edge", {4, 0, 0}); // tan 0.5 x 10 = 5.46 from the axis at y = 0
  Light->SetType(ZLight::spot);
  // Phi is measured from the axis to the cone's edge, so it is half the full opening. The cone
  // points down from y = 10: aside starts at x = 9.5, outside the 5.46 radius, behind is above the
  // light, and beyond is over 24 away with a range of 20.
  Light->SetPhi(0.5f);
  Light->SetTheta(0.25f);
  Light->SetRange(20);
  Light->SetLocalPosition(0, 10, 0);
  Scene.Update();
  EXPECT_EQ(Reached(), Lit({below, edge}));
  EXPECT_EQ(Light->ConePlanes.size(), 9u);
}

TEST_F(ZLightUpdateTest, LightsOfOtherTypesReachNothing) {
  Place("a", {0, 0, 0});
  for (int type : {int(ZLight::dir), 5}) {
    const int before = ZAssertionCount();
    // Type 5 raises one assertion but is stored all the same, so the update has to cope with a
    // type it does not know.
    Light->SetType(type);
    EXPECT_EQ(Light->Type, type);
    EXPECT_EQ(ZAssertionCount(), before + (type == 5 ? 1 : 0));
    // The move marks the light as changed in both rounds, and a is close enough that an omni light
    // here would reach it.
    Light->SetLocalPosition(0, 1, 0);
    Scene.Update();
    EXPECT_TRUE(Reached().empty());
    EXPECT_TRUE(Take().empty());
  }
}

TEST_F(ZLightUpdateTest, InvisibleObjectsAreNotReached) {
  ZLitTestObject* a = Place("a", {0, 0, 0});
  // The next test lights an object at this same place from the same light position, so visibility
  // alone makes the difference here.
  a->SetVisible(false);
  Light->SetType(ZLight::omni);
  Light->SetLocalPosition(0, 1, 0);
  Scene.Update();
  EXPECT_TRUE(Reached().empty());
}

TEST_F(ZLightUpdateTest, LightAndLitObjectsForgetEachOtherWhenOneGoes) {
  ZLitTestObject* a = Place("a", {0, 0, 0});
  ZLitTestObject* b = Place("b", {1, 0, 0});
  Light->SetType(ZLight::omni);
  Light->SetLocalPosition(0, 1, 0);
  Scene.Update();
  ASSERT_EQ(Reached(), Lit({a, b}));

  // An object that goes leaves the light's list.
  Objects.erase(Objects.begin());
  // Detaching drops the scene's hold and Release the test's own, which ends the object. It was
  // erased from Objects first so that TearDown does not release it again.
  a->DetachFromParent();
  a->Release();
  // No Update runs in between: the list is corrected as the object goes, not at the next
  // gathering.
  EXPECT_EQ(Reached(), Lit({b}));
  // Discards the entries so far, so the check below sees only what the departing light causes.
  Take();

  // A light that goes tells what it lit.
  Scene.RemoveGraphObjectBase(Light);
  Light->Release();
  Light = new ZLight(); // for TearDown
  EXPECT_EQ(Take(), (Log{"b-"}));
  EXPECT_TRUE(b->Lights.empty());
}

TEST(ZLightRemoveObject, NullAssertsAndUnknownObjectsAreIgnored) {
  WhSetMessageBoxBatch(true);
  ZLight light;
  ZLitTestObject a("a", {0, 0, 0});
  ZLitTestObject b("b", {0, 0, 0});
  // Filled directly, without a scene or an update, so the objects themselves know nothing of the
  // light.
  light.LitObjects = {&a, &b};
  const int before = ZAssertionCount();
  light.RemoveObject(nullptr);
  EXPECT_EQ(ZAssertionCount(), before + 1);
  ZLitTestObject other("other", {0, 0, 0});
  // An object that is not listed matches nothing and leaves the list as it was; removing a then
  // leaves b alone.
  light.RemoveObject(&other);
  light.RemoveObject(&a);
  EXPECT_EQ(light.LitObjects, (std::vector<ZGraphObjectBase*>{&b}));
  // Locals are destroyed in reverse order, so b and a go before the light. A light that goes tells
  // the objects it still lists, which would by then be dead.
  light.LitObjects.clear();
}

} // namespace
