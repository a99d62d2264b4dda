/*
 * Works out the colour a dynamic light adds at each vertex and keeps the list of objects it
 * reaches. Setters and matrix changes only stamp the light; the next Update acts on the stamp,
 * queries the quadtree again if the reach may have changed, and hands the light to every listed
 * object. The vertex work then runs through BeginEval, Evaluate or EvaluateVertices, and EndEval,
 * in that order. EvalPosition and EvalDirection serve both phases: world space while gathering,
 * the object's space while evaluating. A set of living lights lets a departing object be struck
 * from every list.
 */
#include "scene/world/ZLight.h"

#include "core/ZAssert.h"
#include "render/ZDrawHelpers.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZRenderTypes.h"
#include "scene/base/ZCamera.h"
#include "scene/base/ZScriptFactory.h"
#include "scene/mesh/ZLightEvaluation.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/terrain/ZQuadTreeNode.h"
#include "scene/world/ZScene.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <unordered_set>

namespace {

// Without a back end the count stays 0, and MarkChanged still advances by counting from
// UpdatedStamp.
int FrameCount() { return RenderBackEnd_p != nullptr ? RenderBackEnd_p->GetFrameCount() : 0; }

// One channel of a contribution: value x 127 limited in float to -128..127
// before the conversion, so that infinities and NaN (a vertex at the light,
// equal cone angles, zero attenuation) never reach an undefined conversion.
std::uint32_t PackChannel(float value) {
  float v = value * 127.0f;
  // NaN is caught first because clamp would pass it through. The signed byte is then kept as its
  // bit pattern: -0.5 gives -63.5, is cut to -63 and packs as 0xC1.
  if (!(v == v)) v = 0.0f;
  v = std::clamp(v, -128.0f, 127.0f);
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(static_cast<std::int8_t>(static_cast<int>(v))));
}

std::uint32_t GizmoChannel(float value) {
  float v = value * 255.0f;
  if (!(v == v)) v = 0.0f;
  return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 255.0f));
}

bool CollectReached(const ZQuadTreeVisit& visit, void* context) {
  auto* reached = static_cast<std::vector<ZGraphObjectBase*>*>(context);
  ZGraphObjectBase* object = visit.Object_p;
  // A visit without an object stands for the node itself, so terrain nodes enter the list beside
  // filed objects.
  if (object == nullptr) object = visit.Node_p;
  if (object != nullptr) reached->push_back(object);
  return true;
}

bool Contains(const std::vector<ZGraphObjectBase*>& list, const ZGraphObjectBase* object) {
  return std::find(list.begin(), list.end(), object) != list.end();
}

} // namespace

namespace {
// Every light that exists: a graph object that goes is taken out of the lists
// of all of them, whatever its class (the reach reports every filed object).
std::unordered_set<ZLight*>& LivingLights() {
  // Built inside the first light's constructor, so the set outlives even a light with static
  // storage.
  static std::unordered_set<ZLight*> lights;
  return lights;
}
} // namespace

ZLight::ZLight()
    : ZGraphObjectBase(nullptr), Type(unset), Color{1.0f, 1.0f, 1.0f}, Direction(0.0f, -1.0f, 0.0f), Range(100000.0f),
      Atten{1.0f, 0.0f, 0.0f}, Theta(0.0f), Phi(0.0f), Falloff(1.0f), Evaluating_b(false), UpdatedStamp(-1),
      ChangedStamp(0), Moved_b(false) {
  LivingLights().insert(this);
  ZGraphObjectBase::SetGoneHook(&ZLight::ForgetObject); // from the first light on, an object that goes leaves their lists
  // Any light an object is handed is evaluated through these.
  ZLightEvaluation::SetCalls({[](ZLight* light, const ZMatrix4& objectWorld) { light->BeginEval(objectWorld); },
                              [](ZLight* light, const ZVertex* positions, const ZVector3* normals, std::size_t normalCount,
                                 std::size_t count, std::uint32_t* out) {
                                light->EvaluateVertices(positions, normals, normalCount, count, out);
                              },
                              [](ZLight* light) { light->EndEval(); }});
}

void ZLight::ForgetObject(ZGraphObjectBase* object) {
  if (object == nullptr) return;
  for (ZLight* light : LivingLights()) light->RemoveObject(object);
}

ZPythonObject ZLight::GetPyObject() {
  if (HasScriptObject()) return ScriptObject;
  return BindScriptObject(ZScriptFactory<ZLight>::New(this));
}

ZLight::~ZLight() {
  // Leaving the set first keeps ForgetObject away from this light, and the swap keeps the loop
  // intact if a call edits LitObjects.
  LivingLights().erase(this);
  std::vector<ZGraphObjectBase*> lit;
  lit.swap(LitObjects);
  for (ZGraphObjectBase* object : lit) object->RemoveLight(this);
  ConePlanes.clear();
}

// The matrix is read in Update, not here, so several moves before it cost one gather.
void ZLight::SetWorldMatrix(const ZMatrix4& m) {
  ZGraphObjectBase::SetWorldMatrix(m);
  Moved();
}

void ZLight::SetLocalMatrix(const ZMatrix4& m) {
  ZGraphObjectBase::SetLocalMatrix(m);
  Moved();
}

void ZLight::SetLocalPosition(float x, float y, float z) {
  ZGraphObjectBase::SetLocalPosition(x, y, z);
  Moved();
}

int ZLight::GetNumberOfSubs() { return 0; }

void ZLight::AddToRenderQueue() {
  const ZScene* scene = ZScene::Of(GetScene());
  if (scene == nullptr || !scene->Lights_b || RenderFrontEnd_p == nullptr) return;
  RenderFrontEnd_p->Submit(GizmoOrderKey, this, WhiteMaterial_p, 0);
}

void ZLight::Update() {
  if (ChangedStamp <= UpdatedStamp) return;
  if (Moved_b) {
    // GatherReach needs world space, while the last BeginEval may have left these two in an
    // object's space.
    const ZMatrix4& world = GetWorldMatrix();
    EvalPosition = world.GetTranslation();
    EvalDirection = ZMatrix4::TransformVector(Direction, world);
    std::vector<ZGraphObjectBase*> reached;
    GatherReach(reached);
    std::vector<ZGraphObjectBase*> kept, fresh;
    for (ZGraphObjectBase* object : reached) {
      // A repeated report is dropped: RemoveObject erases a single entry, so no object may be
      // listed twice.
      if (Contains(kept, object) || Contains(fresh, object)) continue;
      (Contains(LitObjects, object) ? kept : fresh).push_back(object);
    }
    // Walked as a copy, so that a call that edits LitObjects cannot break the loop.
    const std::vector<ZGraphObjectBase*> previous = LitObjects;
    for (ZGraphObjectBase* object : previous)
      if (!Contains(kept, object)) object->RemoveLight(this);
    fresh.insert(fresh.end(), kept.begin(), kept.end());
    LitObjects.swap(fresh);
  }
  // Stamped before the AddLight calls: a change made during them gets a later stamp and waits for
  // the next Update.
  UpdatedStamp = ChangedStamp;
  Moved_b = false;
  // Objects that were already lit are called too, since a new colour or falloff alters their
  // vertices although the reach is the same.
  const std::vector<ZGraphObjectBase*> lit = LitObjects;
  for (ZGraphObjectBase* object : lit) object->AddLight(this);
}

void ZLight::GatherReach(std::vector<ZGraphObjectBase*>& reached) {
  ZScene* scene = ZScene::Of(GetScene());
  ZQuadTree* tree = scene != nullptr ? scene->LandscapeQuadTree_p : nullptr;
  // An empty result makes Update take the light away from everything it lit.
  if (tree == nullptr) return;
  if (Type == omni) {
    tree->QuerySphere(ZSphere3(EvalPosition, Range), &CollectReached, &reached);
  } else if (Type == spot) {
    // The cone's planes are built along the light's whole range: with the unit
    // direction alone their base plane would lie one unit from the light and
    // cut off everything beyond it. The planes face out of the cone, while the
    // query keeps what lies in front of its planes, so they are turned around.
    ZVector3 axis = EvalDirection.GetNormalized() * Range;
    ConePlanes.assign(SpotConePlaneCount, ZPlane3());
    MakeSpotConePlanes(EvalPosition, axis, Phi, Range, ConePlanes.data());
    const float axisLength = axis.Length();
    // Dividing normal and D alike leaves the plane where it is. A zero range gives a zero axis,
    // which must not become the divisor.
    if (axisLength > 0.0f) ConePlanes[0] = ZPlane3(ConePlanes[0].Normal / axisLength, ConePlanes[0].D / axisLength);
    for (ZPlane3& plane : ConePlanes) plane = ZPlane3(-plane.Normal, -plane.D);
    tree->QueryPlanes(ConePlanes.data(), static_cast<int>(ConePlanes.size()), &CollectReached, &reached);
  }
}

void ZLight::Render(int, int) {
  if (RenderBackEnd_p != nullptr) {
    RenderBackEnd_p->SetTransform(ZTransform_World, ZMatrix4::Identity.m);
    const ZScene* scene = ZScene::Of(GetScene());
    if (scene != nullptr && scene->Camera_p != nullptr) {
      RenderBackEnd_p->SetTransform(ZTransform_View, scene->Camera_p->ViewMatrix.m);
      RenderBackEnd_p->SetTransform(ZTransform_Projection, scene->Camera_p->ProjectionMatrix.m);
    }
  }
  // Red sits in the low byte: colour (1, 0.5, 0) gives 0xFF007FFF.
  const std::uint32_t colour = 0xFF000000u | GizmoChannel(Color[0]) | (GizmoChannel(Color[1]) << 8) |
                               (GizmoChannel(Color[2]) << 16);
  DrawWireSphere(GetWorldMatrix().GetTranslation(), Range, GizmoSegments, colour);
}

void ZLight::BeginEval(const ZMatrix4& objectWorld) {
  if (Evaluating_b) {
    AssertFailed("false == Evaluating_b", __FILE__, __LINE__, "ZLight::BeginEval");
    std::printf("BeginEval called twice in a row\n");
  }
  Evaluating_b = true;
  // Moving the light once spares transforming every vertex. A light at (10, 0, 0) and an
  // unrotated, unscaled object at (4, 0, 0) give EvalPosition (6, 0, 0).
  const ZMatrix4 m = GetWorldMatrix() * ZMatrix4::GetAffineInverse(objectWorld);
  EvalPosition = m.GetTranslation();
  EvalDirection = ZMatrix4::TransformVector(Direction, m);
}

void ZLight::EndEval() {
  if (!Evaluating_b) {
    AssertFailed("false != Evaluating_b", __FILE__, __LINE__, "ZLight::EndEval");
    std::printf("EndEval called twice in a row\n");
  }
  Evaluating_b = false;
}

std::uint32_t ZLight::Evaluate(const ZVector3& position, const ZVector3& normal) {
  if (Type != omni && Type != spot) return Nothing;
  const ZVector3 toLight = EvalPosition - position;
  const float d = toLight.Length();
  if (d > Range) return Nothing;
  // With attenuation (1, 0.1, 0.01) and d = 10 the divisor is 1 + 1 + 1, so a third of the light
  // remains.
  const float att = 1.0f / (Atten[0] + d * (Atten[1] + d * Atten[2]));
  // At the light itself there is no direction to divide out; the huge vector drives the channels
  // to their limits instead, or to nothing for a zero normal.
  const ZVector3 u = d == 0.0f ? ZVector3(FLT_MAX, FLT_MAX, FLT_MAX) : toLight / d;
  const float s = normal.Dot(u);
  if (s < 0.0f) return Nothing;
  float factor = s * att;
  if (Type == spot) {
    // With a unit EvalDirection, rho is the cosine of the angle off the axis, so Phi and Theta are
    // measured from the axis in radians, not across the cone.
    const float rho = -u.Dot(EvalDirection);
    const float cosPhi = std::cos(Phi);
    if (rho < cosPhi) return Nothing;
    const float ratio = (rho - cosPhi) / (std::cos(Theta) - cosPhi);
    // This is ratio to the power Falloff, with ratio 0 at Phi and 1 at Theta: ratio 0.25 and
    // Falloff 2 give 0.0625.
    factor *= std::exp2(Falloff * std::log2(ratio));
  }
  return PackContribution(factor * Color[0], factor * Color[1], factor * Color[2]);
}

void ZLight::EvaluateVertices(const ZVertex* positions, const ZVector3* normals, std::size_t normalCount,
                              std::size_t count, std::uint32_t* out) {
  // The caller must have called BeginEval and must provide room for count values in out.
  for (std::size_t v = 0; v < count; ++v)
    out[v] = Evaluate(ZVector3(positions[v].PosX, positions[v].PosY, positions[v].PosZ),
                      v < normalCount ? normals[v] : ZVector3());
}

std::uint32_t ZLight::PackContribution(float r, float g, float b) {
  // For example (1, -1, 0) packs as 0xFF00817F; a negative channel darkens.
  return 0xFF000000u | PackChannel(r) | (PackChannel(g) << 8) | (PackChannel(b) << 16);
}

void ZLight::RemoveObject(ZGraphObjectBase* object) {
  if (object == nullptr) {
    AssertFailed("o", __FILE__, __LINE__, "ZLight::RemoveObject");
    return;
  }
  // An object this light never lit is passed over, which ForgetObject relies on as it asks every
  // light. The object itself is not called back.
  const auto it = std::find(LitObjects.begin(), LitObjects.end(), object);
  if (it != LitObjects.end()) LitObjects.erase(it);
}

void ZLight::MarkChanged() {
  // A change after this frame's update would get the stamp already handled and
  // wait for some later change: it takes the next stamp instead.
  const int frame = FrameCount();
  // For example, a change in frame 40 after stamp 40 was handled takes 41; once that is handled,
  // another in frame 41 takes 42.
  ChangedStamp = frame > UpdatedStamp ? frame : UpdatedStamp + 1;
}

void ZLight::Moved() {
  Moved_b = true;
  MarkChanged();
}

void ZLight::SetType(int type) {
  if (type != omni && type != spot && type != dir)
    AssertFailed("t == ZLight::omni || t == ZLight::spot || t == ZLight::dir", __FILE__, __LINE__, "ZLight::SetType");
  Type = type;
  Moved();
}

void ZLight::SetColor(float r, float g, float b) {
  Color[0] = r;
  Color[1] = g;
  // Colour does not shape the reach, so Update skips the quadtree query and only lights the listed
  // objects again.
  Color[2] = b;
  MarkChanged();
}

void ZLight::SetDirection(const ZVector3& direction) {
  Direction = direction;
  Moved();
}

void ZLight::SetRange(float range) {
  Range = range;
  Moved();
}

void ZLight::SetAtten(float constant, float linear, float quadratic) {
  Atten[0] = constant;
  Atten[1] = linear;
  Atten[2] = quadratic;
  MarkChanged();
}

void ZLight::SetAtten2(float nearDistance, float farDistance) {
  // Only the difference counts, and it must not be zero: 10 and 20 give k = 0.1, hence (1, 0.1,
  // 0.01).
  const float k = 1.0f / (farDistance - nearDistance);
  SetAtten(1.0f, k, k * k);
}

void ZLight::SetTheta(float theta) {
  // Theta shapes only the brightness inside the cone; the gathered planes depend on Phi, so SetPhi
  // marks a move and this does not.
  Theta = theta;
  MarkChanged();
}

void ZLight::SetPhi(float phi) {
  Phi = phi;
  Moved();
}

void ZLight::SetFalloff(float falloff) {
  Falloff = falloff;
  MarkChanged();
}
