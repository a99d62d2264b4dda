/*
 * Simulates a particle emitter and draws its particles as camera-facing quads. Update refreshes
 * the bounds, runs one or more steps and then marks the particles inside the camera's frustum;
 * Render writes the marked ones into the front end's dynamic vertex ring. A step ages and moves
 * the living, adds the births that have fallen due, lets the modifiers act, and finally spins the
 * particles and commits their positions. EmissionClock and LastEmissionTime decide how many births
 * are due, and PrevWorldMatrix lets point and plate births spread along the path the spray moved
 * since the last step.
 */
#include "scene/effects/ZSpray.h"

#include "core/ZAssert.h"
#include "platform/WhRandom.h"
#include "render/ZDrawHelpers.h"
#include "render/ZMaterial.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderFrontEnd.h"
#include "scene/base/ZCamera.h"
#include "scene/base/ZIntersection.h"
#include "scene/base/ZSceneEnvironment.h"
#include "scene/base/ZSceneView.h"
#include "scene/base/ZScriptFactory.h"
#include "scene/effects/ZSprayMod.h"
#include "scene/mesh/ZGraphObject.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float RandScale = 1.0f / 32767.0f; // the float nearest to 1/32767

float UnitRandom() { return static_cast<float>(ZRand()) * RandScale; }              // 0..1
float CentredRandom() { return static_cast<float>(ZRand() - 16383) * RandScale; }  // about -0.5..0.5

// A float truncated toward zero as an int; values no int holds (and NaN) give 0.
int TruncatedInt(float v) {
  // The bound is the largest float below 2^31. A NaN fails the comparison too, so the cast,
  // undefined for values out of range, sees 0 instead.
  return static_cast<int>(std::fabs(v) < 2147483520.0f ? v : 0.0f);
}

// Byte 0 is the lowest and holds red, as PackColor lays it out; byte 3 holds alpha.
std::uint32_t ByteOf(std::uint32_t color, int i) { return (color >> (8 * i)) & 0xFFu; }

// The parameter is a reference to a ZResource pointer, which members of derived pointer types
// cannot bind to, so callers pass a local copy. The setters use this to fill the member before the
// old object's release runs.
void Drop(ZResource*& resource) {
  if (resource != nullptr) resource->Release();
  resource = nullptr;
}

} // namespace

// Returns 2 for a point behind a plane and 1 otherwise. Planes whose bit in Mask is clear are
// skipped, and a point exactly on a plane counts as inside.
int PointInFrustum(const ZFrustum& frustum, const ZVector3& point) {
  for (int i = 0; i < ZFrustum::PlaneCount; ++i) {
    if ((frustum.Mask & (1 << i)) == 0) continue;
    const ZPlane3& p = frustum.Planes[i];
    if (p.Normal.x * point.x + p.Normal.y * point.y + p.Normal.z * point.z + p.D < 0.0f) return 2;
  }
  return 1;
}

// NumFrames starts at 1 and must not become 0, because BornParticle takes a remainder by it and
// Render divides by it.
ZSpray::ZSpray()
    : ZGraphObjectBase(nullptr), CapturePrevWorldMatrix_b(true), HeightAspect(1.0f), StepAccumulator(0.0),
      EmissionClock(0.0), Amount(0), VisibleCount(0), Color{1.0f, 1.0f, 1.0f, 1.0f}, MaxTTL(0.0f), StartSize(0.0f),
      EndSize(0.0f), NumFrames(1), StartSpeed(0.0f), Emitter_p(nullptr), StartSpeedMin(0.0f), StartSpeedMax(0.0f),
      StartSpeedRange(0.0f), MaxTTLMin(0.0f), MaxTTLMax(0.0f), MaxTTLRange(0.0f), RotationAngle(0.0f),
      Inverted_b(false), SortParticles_b(false), AllowRebirth_b(true), RandomStartSpeed_b(false), RandomMaxTTL_b(false),
      RandomTexturePhase_b(false), TypesAnimation_b(false), MotionBlur_b(false), MotionBlurSize(0.0f), BirthRate(0),
      LastEmissionTime(0.0), ClocksStarted_b(false), Material_p(nullptr), PerFaceDirection_b(false),
      PlateBase(-0.5f, 0.0f, 0.5f), PlateDirection(0.0f, 1.0f, 0.0f), PlateEdge0(0.0f, 0.0f, 1.0f),
      PlateEdge1(1.0f, 0.0f, 0.0f), EmitterType(ZSprayEmitter_Point) {
  Sphere = ZSphere3();
  InvalidateBounds();
  ResetModulationLevel();
}

ZSpray::~ZSpray() {
  ZResource* material = Material_p;
  Drop(material);
  Material_p = nullptr;
  ZResource* emitter = Emitter_p;
  Drop(emitter);
  Emitter_p = nullptr;
  // The list is emptied before the releases, so code that a release runs finds no modifier here
  // that is about to go.
  std::vector<ZSprayMod*> modifiers;
  modifiers.swap(Modifiers);
  for (ZSprayMod* m : modifiers) m->Release();
}

ZPythonObject ZSpray::GetPyObject() {
  if (HasScriptObject()) return ScriptObject;
  return BindScriptObject(ZScriptFactory<ZSpray>::New(this));
}

ZResource* ZSpray::Clone() {
  AddRef();
  return this;
}

int ZSpray::GetClassId() const { return ZGraphObjClassId_Spray; }

ZSphere3 ZSpray::GetWorldSphere() {
  if (IsBoundOutOfDate(Bound_Sphere)) UpdateSphere();
  return Sphere;
}

void ZSpray::UpdateSphere() {
  OutOfDate_b[Bound_Sphere] = 0;
  OnBoundsChanged();
  if (EmitterType != ZSprayEmitter_Mesh) return;
  if (Emitter_p == nullptr) {
    AssertFailed("Emitter_p", __FILE__, __LINE__, "ZSpray::UpdateSphere");
    return;
  }
  const ZSphere3& s = Emitter_p->GetSphere();
  Sphere.Center = s.Center;
  Sphere.Radius = s.Radius;
}

// The farthest a particle can fly in a straight line: 2 seconds at speed 5 reach 10 units. With
// random values the upper limits count, and movement added by modifiers is not included.
float ZSpray::Reach() const {
  const float lifetime = RandomMaxTTL_b ? MaxTTLMax : MaxTTL;
  const float speed = RandomStartSpeed_b ? StartSpeedMax : StartSpeed;
  return lifetime * speed;
}

void ZSpray::UpdateBounds() {
  // These emitter types return before the cylinder is refreshed, and IntersectRay reports no hit
  // while the cylinder is marked out of date.
  if (EmitterType != ZSprayEmitter_Point && EmitterType != ZSprayEmitter_Plate) {
    if (IsBoundOutOfDate(Bound_Sphere)) UpdateSphere();
    return;
  }
  const float r = Reach();
  if (IsBoundOutOfDate(Bound_Sphere)) {
    OutOfDate_b[Bound_Sphere] = 0;
    ZVector3 centre = GetWorldMatrix().GetTranslation();
    // The plate's base is moved with the spray, not turned.
    if (EmitterType == ZSprayEmitter_Plate) centre += PlateBase;
    Sphere.Center = centre;
    Sphere.Radius = r;
    OnBoundsChanged();
  }
  // Takes its centre from the sphere, so the sphere has to be refreshed first. Height 2r and
  // radius r enclose that sphere.
  if (IsBoundOutOfDate(Bound_Cylinder)) {
    Cylinder.Center = Sphere.Center;
    Cylinder.Axis = ZVector3(0.0f, 1.0f, 0.0f);
    Cylinder.Height = 2.0f * r;
    Cylinder.Radius = r;
    OutOfDate_b[Bound_Cylinder] = 0;
  }
}

// Queued without a frustum test and at a fixed priority; Render returns early when the last Update
// found no visible particle.
void ZSpray::AddToRenderQueue() {
  if (!IsVisibleInFogOfWar() || RenderFrontEnd_p == nullptr) return;
  RenderFrontEnd_p->Submit(30, this, Material_p, 0);
}

// ---------------------------------------------------------------------------
// Parameters

void ZSpray::SetAmount(int n) {
  // A negative count would pass the cap as a huge unsigned one.
  Amount = static_cast<std::uint32_t>(std::clamp(n, 0, static_cast<int>(MaxAmount)));
}

void ZSpray::SetColor(float r, float g, float b, float a) {
  Color[0] = r;
  Color[1] = g;
  Color[2] = b;
  Color[3] = a;
}

void ZSpray::SetMaterial(ZMaterial* material) {
  if (!ZMaterial::CanAttach(material)) return;
  if (material != nullptr) material->AddRef();
  ZResource* old = Material_p;
  Material_p = material;
  Drop(old);
}

void ZSpray::SetMaterialByName(const char* name) {
  ZResource* old = Material_p;
  // The slot is emptied before the release and the load, so code they run finds null instead of a
  // material being released.
  Material_p = nullptr;
  Drop(old);
  ZMaterial* loaded = ZMaterial::LoadShared(ZString(name != nullptr ? name : ""));
  ZResource* meanwhile = Material_p; // set by a script the release or the load ran
  Material_p = loaded;
  Drop(meanwhile);
}

void ZSpray::SetEmitter(ZGraphObjectBase* emitter) {
  if (emitter != nullptr) emitter->AddRef();
  ZResource* old = Emitter_p;
  Emitter_p = emitter;
  Drop(old);
}

// Keeps the edge's direction and changes its length: (0, 0, 1) with length 3 becomes (0, 0, 3).
// The current edge must not be zero, as its length is the divisor.
void ZSpray::SetPlateLength0(float length) { PlateEdge0 = PlateEdge0 * (length / PlateEdge0.Length()); }

void ZSpray::SetPlateLength1(float length) { PlateEdge1 = PlateEdge1 * (length / PlateEdge1.Length()); }

void ZSpray::SetPlateDirection(float x, float y, float z) {
  // The lengths are measured before the edges are rebuilt, so turning the plate keeps its size.
  const float l0 = PlateEdge0.Length();
  const float l1 = PlateEdge1.Length();
  PlateDirection = ZVector3(x, y, z);
  BuildPlateEdges(l0, l1);
}

void ZSpray::BuildPlateEdges(float length0, float length1) {
  const ZVector3& d = PlateDirection;
  // Starts from a shuffled copy of the direction and removes the part along it, which leaves a
  // perpendicular edge when the direction has unit length. For (0, 1, 0) this gives e0 = (0, 0, 1)
  // and then e1 = (-1, 0, 0). Along (1, 1, -1) the copy is parallel to the direction, nothing
  // remains, and the old edges stay.
  ZVector3 e0(d.z, -d.x, d.y);
  e0 = e0 - d * d.Dot(e0);
  const float len = e0.Length();
  // A zero direction, or one whose first edge vanishes (up to rounding), leaves the edges as they were.
  if (!(len > 1e-4f * d.Length()) || !std::isfinite(len)) return;
  e0 = e0 * (1.0f / len);
  const ZVector3 e1 = e0.Cross(d);
  PlateEdge0 = e0 * length0;
  PlateEdge1 = e1 * length1;
}

void ZSpray::SetStartSpeedRange(float minimum, float maximum) {
  StartSpeedMin = minimum;
  StartSpeedMax = maximum;
  StartSpeedRange = maximum - minimum;
}

void ZSpray::SetMaxTTLRange(float minimum, float maximum) {
  MaxTTLMin = minimum;
  MaxTTLMax = maximum;
  MaxTTLRange = maximum - minimum;
}

// Stored in radians per second, the unit that StepParticles adds and Render compares with its
// threshold.
void ZSpray::SetRotationAngle(float degreesPerSecond) { RotationAngle = degreesPerSecond * DegreesToRadians; }

// ---------------------------------------------------------------------------
// Modulation levels

std::uint32_t ZSpray::PackColor(float r, float g, float b, float a) {
  // Channels are meant to lie in 0..1, and 0.5 becomes 127. The mask wraps larger values instead
  // of limiting them: 1.5 gives 382, which is stored as 126.
  const float c[4] = {r, g, b, a};
  std::uint32_t packed = 0;
  for (int i = 0; i < 4; ++i)
    packed |= (static_cast<std::uint32_t>(TruncatedInt(c[i] * 255.0f)) & 0xFFu) << (8 * i);
  return packed;
}

void ZSpray::ResetModulationLevel() {
  // The first level has no length and supplies the colour at birth; the second spans the whole
  // life. LevelColor blends from one level's colour to the next, so both are needed for a fade.
  ModulationLevels_v.clear();
  ModulationLevels_v.push_back({0.0f, 0.0f, 0.0f, 0xFFFFFFFFu});
  ModulationLevels_v.push_back({0.0f, 1.0f, 1.0f, 0xFFFFFFFFu});
}

void ZSpray::AddModulationLevel(float r, float g, float b, float a, float duration) {
  // Levels are chained end to start. After a reset the last one ends at 1, so a new level of
  // duration 1 covers 1..2, beyond the ages particles reach, until CorrectModulationLevelTimes
  // rescales the chain.
  const float start = ModulationLevels_v.empty() ? 0.0f : ModulationLevels_v.back().End;
  ModulationLevels_v.push_back({start, duration, start + duration, PackColor(r, g, b, a)});
}

void ZSpray::SetModulationLevel(int i, float r, float g, float b, float a, float duration) {
  if (i < 0 || static_cast<std::size_t>(i) >= ModulationLevels_v.size()) {
    AssertFailed("i < ModulationLevels_v.size()", __FILE__, __LINE__, "ZSpray::SetModulationLevel");
    return;
  }
  ZSprayModulationLevel& level = ModulationLevels_v[static_cast<std::size_t>(i)];
  level.Color = PackColor(r, g, b, a);
  // Level 0 keeps its length and takes just the colour. A changed length shifts the levels after
  // it: with durations 0, 1, 1, setting level 1 to 0.5 moves level 2 from 1..2 to 0.5..1.5.
  if (i > 0) {
    level.Duration = duration;
    level.End = level.Start + duration;
  }
  for (std::size_t j = static_cast<std::size_t>(i) + 1; j < ModulationLevels_v.size(); ++j) {
    ModulationLevels_v[j].Start = ModulationLevels_v[j - 1].End;
    ModulationLevels_v[j].End = ModulationLevels_v[j].Start + ModulationLevels_v[j].Duration;
  }
}

// Living particles pick up the change at their next step, since their colours are computed again
// from the levels. The list must not be empty, which ResetModulationLevel ensures in the
// constructor.
void ZSpray::SetStartColor(float r, float g, float b, float a) {
  ModulationLevels_v.front().Color = PackColor(r, g, b, a);
}

void ZSpray::SetEndColor(float r, float g, float b, float a) {
  ModulationLevels_v.back().Color = PackColor(r, g, b, a);
}

void ZSpray::CorrectModulationLevelTimes() {
  float sum = 0.0f;
  for (const ZSprayModulationLevel& level : ModulationLevels_v) sum += level.Duration;
  // Nothing to scale from: every level has no length.
  if (sum == 0.0f) return;
  // Scales the chain to a total length of 1, the range of a particle's age. Durations 0, 1, 1 sum
  // to 2, so the levels end at 0, 0.5 and 1.
  const float f = static_cast<float>(1.0 / sum);
  for (ZSprayModulationLevel& level : ModulationLevels_v) {
    level.Start *= f;
    level.Duration *= f;
    level.End *= f;
  }
}

namespace {

// The colour at a normalised age between the levels: the level the age has
// reached and the one before it, blended by how far into it the age is. Inlined
// into the particles' step, which calls it for every particle.
[[gnu::always_inline]] inline std::uint32_t LevelColor(const std::vector<ZSprayModulationLevel>& levels, float age) {
  const int g = static_cast<int>(levels.size()) - 1;
  int k = 0;
  while (k < g && age > levels[static_cast<std::size_t>(k)].End) ++k;
  // With levels ending at 0, 0.5 and 1, an age of 0.75 stops the search at k = 2, so a = 1, b = 2
  // and q = 0.25 / 0.5 = 0.5, halfway between their colours. Age 0 gives a = 0 and q = 0, the
  // first colour. An age past the last end stays on the last pair.
  const int a = std::max(k - 1, 0);
  const int b = std::min(a + 1, g);
  const ZSprayModulationLevel& la = levels[static_cast<std::size_t>(a)];
  const ZSprayModulationLevel& lb = levels[static_cast<std::size_t>(b)];
  // Besides saving the blend, this handles a list with a single level, where a and b are the same
  // entry.
  if (la.Color == lb.Color) return la.Color;
  // A level without length takes its colour at once.
  const float q = lb.Duration != 0.0f ? (age - lb.Start) / lb.Duration : 1.0f;
  std::uint32_t packed = 0;
  // Channels are at most 255 (1 + |q|) apart from 0: with |q| below 2^23 every
  // one converts as an int, and only a stray q needs the checked truncation.
  if (std::fabs(q) < 8388608.0f) {
    for (int i = 0; i < 4; ++i) {
      const float ca = static_cast<float>(ByteOf(la.Color, i));
      const float cb = static_cast<float>(ByteOf(lb.Color, i));
      packed |= (static_cast<std::uint32_t>(static_cast<int>((cb - ca) * q + ca)) & 0xFFu) << (8 * i);
    }
    return packed;
  }
  for (int i = 0; i < 4; ++i) {
    const float ca = static_cast<float>(ByteOf(la.Color, i));
    const float cb = static_cast<float>(ByteOf(lb.Color, i));
    packed |= (static_cast<std::uint32_t>(TruncatedInt((cb - ca) * q + ca)) & 0xFFu) << (8 * i);
  }
  return packed;
}

} // namespace

void ZSpray::ColorParticle(ZSprayParticle& p) const { p.Color = LevelColor(ModulationLevels_v, p.Age); }

// ---------------------------------------------------------------------------
// Modifiers

int ZSpray::AddModifier(ZSprayMod* modifier) {
  if (modifier == nullptr) return -1;
  modifier->AddRef();
  Modifiers.push_back(modifier);
  return static_cast<int>(Modifiers.size()) - 1;
}

bool ZSpray::RemoveModifier(int i) {
  if (i < 0 || static_cast<std::size_t>(i) >= Modifiers.size()) return false;
  ZSprayMod* modifier = Modifiers[static_cast<std::size_t>(i)];
  // Erased before the release, so code run by the release sees the list without it. Modifiers
  // behind it move down by one, which changes the indices AddModifier returned for them.
  Modifiers.erase(Modifiers.begin() + i);
  modifier->Release();
  return true;
}

ZSprayMod* ZSpray::GetModifier(int i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= Modifiers.size()) return nullptr;
  return Modifiers[static_cast<std::size_t>(i)];
}

// ---------------------------------------------------------------------------
// Update and steps

void ZSpray::Update() {
  UpdateBounds();
  SetInFrustum(true);
  if (!ClocksStarted_b) {
    ClocksStarted_b = true;
    LastEmissionTime = 0.0;
    EmissionClock = 0.0;
  }
  const float dt = ZSceneEnvironment::GameTimeStep();
  // Without modifiers the particles take one step of the frame's length. With modifiers they take
  // steps of FixedStep, so the effect of Apply does not depend on the frame rate: 2.5 steps' worth
  // of time runs two steps and carries half a step over. Time above AccumulatorCap is dropped,
  // which bounds the steps in a slow frame.
  if (Modifiers.empty()) {
    StepParticles(dt);
  } else {
    float e = static_cast<float>(StepAccumulator + dt);
    bool step = true;
    if (e > AccumulatorCap) {
      e = AccumulatorCap;
    } else if (e < FixedStep) {
      StepAccumulator = e;
      step = false;
    }
    if (step) {
      double x = 0.0;
      do {
        StepParticles(FixedStep);
        x = static_cast<double>(e) - static_cast<double>(FixedStep);
        e = static_cast<float>(x);
      } while (x >= static_cast<double>(FixedStep));
      StepAccumulator = e;
    }
  }
  // Runs even when no step was taken, because the camera may have moved.
  UpdateVisibility();
}

void ZSpray::UpdateVisibility() {
  const ZSceneView* scene = GetScene();
  const ZCamera* camera = scene != nullptr ? scene->GetCamera() : nullptr;
  // The frustum and the count are locals: the byte written per particle could
  // otherwise alias them, and they would be read again for every particle.
  std::uint32_t visible = 0;
  if (camera == nullptr) {
    // Without a camera there is no frustum to leave.
    for (ZSprayParticle& p : Particles_v) p.Visible_b = true;
    visible = static_cast<std::uint32_t>(Particles_v.size());
  } else {
    const ZFrustum frustum = camera->Frustum;
    for (ZSprayParticle& p : Particles_v) {
      // Tests the committed position, the same one Render draws. The particle's centre alone
      // decides, not its size.
      const bool inside = PointInFrustum(frustum, p.PrevPosition) == 1;
      p.Visible_b = inside;
      visible += inside ? 1u : 0u;
    }
  }
  VisibleCount = visible;
}

void ZSpray::StepParticles(float dt) {
  for (std::size_t i = 0; i < Particles_v.size();) {
    ZSprayParticle& p = Particles_v[i];
    p.Remaining -= dt;
    if (p.Remaining < 0.0f) {
      // The last particle fills the gap, which avoids shifting the array but does not keep its
      // order. The index stays put so that the moved particle gets its own step.
      if (i + 1 != Particles_v.size()) p = Particles_v.back();
      Particles_v.pop_back();
      continue;
    }
    // BornPoint and BornPlate advance LastEmissionTime before the age is taken, so a newborn's
    // Remaining can slightly exceed its TTL; the clamp then holds the age at 0.
    p.Age = std::clamp((p.TTL - p.Remaining) / p.TTL, 0.0f, 1.0f);
    // PrevPosition stays at the start of the step until the last loop, so the modifiers are handed
    // particles with both ends of the move.
    p.Position = p.PrevPosition + p.Velocity * dt;
    p.Color = LevelColor(ModulationLevels_v, p.Age); // ColorParticle, inlined
    ++i;
  }
  // Births follow the ageing, so newborns are not aged twice: BornParticle already accounts for
  // the time since their birth. A rate of 0 must not get through, as StartEmission divides by it.
  // While births are off the emission clock stands still, so no backlog builds up.
  if (BirthRate != 0 && AllowRebirth_b) {
    switch (EmitterType) {
    case ZSprayEmitter_Plate: BornPlate(dt); break;
    case ZSprayEmitter_Point: BornPoint(dt); break;
    case ZSprayEmitter_Mesh: BornMesh(dt); break;
    default: break;
    }
  }
  // A modifier may detach itself or others: walk a copy held for the step.
  const std::vector<ZSprayMod*> modifiers = Modifiers;
  for (ZSprayMod* m : modifiers) m->AddRef();
  for (ZSprayMod* m : modifiers) m->Apply(*this, dt);
  for (ZSprayMod* m : modifiers) m->Release();
  const float spin = dt * RotationAngle; // a local: the particles' floats could alias the member
  for (ZSprayParticle& p : Particles_v) {
    p.Rotation += spin;
    // A script's spin rate may be huge or not a number: subtracting the wrap
    // would then never end (or never change the value), so far angles are
    // wrapped in one step and a lost angle starts again at 0. One test lets
    // the usual angle through (a NaN fails every comparison).
    if (!(std::fabs(p.Rotation) <= FarSpin)) {
      if (!std::isfinite(p.Rotation))
        p.Rotation = 0.0f;
      else
        p.Rotation = std::fmod(p.Rotation, SpinWrap);
    }
    while (p.Rotation > SpinWrap) p.Rotation -= SpinWrap;
    while (p.Rotation < -SpinWrap) p.Rotation += SpinWrap;
    p.PrevPosition = p.Position;
  }
  // Saved after the births, which needed the previous matrix, so the next step interpolates from
  // here.
  PrevWorldMatrix = GetWorldMatrix();
}

float ZSpray::LongestTTL() const {
  if (!RandomMaxTTL_b) return MaxTTL;
  // The maximum also covers limits given in reverse: 5 and 2 give a range of -3, draws between 2
  // and 5, and a longest lifetime of 5.
  return std::max(MaxTTLMin, MaxTTLMin + MaxTTLRange);
}

void ZSpray::StartEmission(float dt, double& now, float& interval) {
  EmissionClock += dt;
  now = EmissionClock;
  // After a gap longer than CatchUpLimit the backlog is discarded and emission resumes from the
  // present.
  if (now - LastEmissionTime > CatchUpLimit) LastEmissionTime = now;
  interval = 1.0f / static_cast<float>(BirthRate);
  // Births further back than the longest lifetime (and one interval, for the
  // rounding of drawn lifetimes) would all be born dead: they are passed over
  // in whole intervals, so the births after them keep their times.
  const double longest = static_cast<double>(std::max(LongestTTL(), 0.0f));
  if (!(longest == longest)) return; // NaN
  const double w = static_cast<double>(interval);
  const double oldest = now - longest - w;
  // With now = 10, a longest lifetime of 1 and an interval of 0.5, oldest is 8.5. From 6.2, a gap
  // assumed to be within CatchUpLimit, (8.5 - 6.2) / 0.5 = 4.6 skips four intervals and continues
  // at 8.2.
  if (LastEmissionTime < oldest) LastEmissionTime += std::floor((oldest - LastEmissionTime) / w) * w;
}

float ZSpray::EmissionSpeed() {
  if (!RandomStartSpeed_b) return StartSpeed;
  // A draw of 0 gives the minimum and 32767 the maximum, up to rounding.
  return static_cast<float>(ZRand()) * StartSpeedRange * RandScale + StartSpeedMin;
}

void ZSpray::BornPoint(float dt) {
  double now = 0.0;
  float w = 0.0f;
  StartEmission(dt, now, w);
  const ZMatrix4 M = GetWorldMatrix();
  // The first births have no earlier matrix to interpolate from, so they start at the current
  // place rather than on a line from the matrix's initial value.
  if (CapturePrevWorldMatrix_b) {
    CapturePrevWorldMatrix_b = false;
    PrevWorldMatrix = M;
  }
  const ZVector3 from = PrevWorldMatrix.GetTranslation();
  const ZVector3 to = M.GetTranslation();
  // The number of intervals due, used to share the spray's movement among the births. If five are
  // due and the spray moved 10 units, the births lie 2 units apart, beginning at the old place.
  const double n = (now - LastEmissionTime) / static_cast<double>(w);
  const ZVector3 move = n > 0.0 ? (to - from) * static_cast<float>(1.0 / n) : ZVector3();
  ZVector3 run = from;
  // When the spray is full, LastEmissionTime stays behind; StartEmission limits how much of that
  // backlog is made up later.
  while (LastEmissionTime < now && Particles_v.size() < Amount) {
    Particles_v.emplace_back();
    ZSprayParticle& p = Particles_v.back();
    p.PrevPosition = run;
    // Drawn in separate statements because C++ does not fix the order in which constructor
    // arguments are evaluated, and the order decides which random number goes to which axis.
    const float cx = CentredRandom();
    const float cy = CentredRandom();
    const float cz = CentredRandom();
    p.Velocity = ZVector3(cx, cy, cz).GetNormalized() * EmissionSpeed();
    run += move;
    LastEmissionTime += w;
    // A particle born dead is taken out again, but its birth time and its place on the path are
    // already used up, so later births keep their spacing.
    if (!BornParticle(now, p)) Particles_v.pop_back();
  }
}

void ZSpray::BornPlate(float dt) {
  double now = 0.0;
  float w = 0.0f;
  StartEmission(dt, now, w);
  const ZMatrix4 M = GetWorldMatrix();
  // The base is transformed as a point and so follows the spray's translation; the direction and
  // edges are transformed as vectors and do not.
  const ZVector3 base = ZMatrix4::TransformPoint(PlateBase, M);
  const ZVector3 dir = ZMatrix4::TransformVector(PlateDirection, M);
  const ZVector3 e0 = ZMatrix4::TransformVector(PlateEdge0, M);
  const ZVector3 e1 = ZMatrix4::TransformVector(PlateEdge1, M);
  if (CapturePrevWorldMatrix_b) {
    CapturePrevWorldMatrix_b = false;
    PrevWorldMatrix = M;
  }
  const ZVector3 from = ZMatrix4::TransformPoint(PlateBase, PrevWorldMatrix);
  const double n = (now - LastEmissionTime) / static_cast<double>(w);
  const ZVector3 move = n > 0.0 ? (base - from) * static_cast<float>(1.0 / n) : ZVector3();
  ZVector3 run = from;
  while (LastEmissionTime < now && Particles_v.size() < Amount) {
    Particles_v.emplace_back();
    ZSprayParticle& p = Particles_v.back();
    const float s = UnitRandom();
    const float t = UnitRandom();
    // Two random fractions choose a point on the plate. The base slides along the path from the
    // old place, while the edges have the current orientation for the whole step.
    p.PrevPosition = run + e0 * s + e1 * t;
    p.Velocity = dir * EmissionSpeed();
    run += move;
    LastEmissionTime += w;
    if (!BornParticle(now, p)) Particles_v.pop_back();
  }
}

void ZSpray::BornMesh(float dt) {
  double now = 0.0;
  float w = 0.0f;
  StartEmission(dt, now, w);
  if (Emitter_p == nullptr) {
    AssertFailed("Emitter_p", __FILE__, __LINE__, "ZSpray::BornMesh");
    return;
  }
  const int faces = Emitter_p->GetNumberOfFaces();
  if (faces <= 0) {
    AssertFailed("numFaces", __FILE__, __LINE__, "ZSpray::BornMesh");
    return;
  }
  if (!(LastEmissionTime < now)) return;
  // The class id guards the static_cast. Emitters of other classes skip the material test and may
  // emit from any face.
  ZGraphObject* mesh =
      Emitter_p->GetClassId() == ZGraphObjClassId_GraphObject ? static_cast<ZGraphObject*>(Emitter_p) : nullptr;
  // Faces without passes make no particle: at most Amount of them are passed
  // over in one step, so that an emitter with few drawn faces stays cheap.
  std::uint32_t skipped = 0;
  while (Particles_v.size() < Amount) {
    const int f = ZRand() % faces;
    ZVector3 p0, p1, p2, normal;
    // A failed face query ends this step's births without using up their time.
    if (!Emitter_p->GetWorldFace(f, &p0, &p1, &p2, &normal)) return;
    if (mesh != nullptr && !mesh->FaceHasMaterialPasses(f)) {
      LastEmissionTime += w;
      if (LastEmissionTime < now && ++skipped < Amount) continue;
      return;
    }
    Particles_v.emplace_back();
    ZSprayParticle& p = Particles_v.back();
    const float s = UnitRandom();
    const float t = UnitRandom();
    p.PrevPosition = p0 + (p1 - p0) * s + (p2 - p0) * t;
    // The cross product of two consecutive edges follows the face's winding order. Otherwise
    // PlateDirection is used as stored, without the world matrix.
    const ZVector3 direction = PerFaceDirection_b ? (p1 - p0).Cross(p2 - p1).GetNormalized() : PlateDirection;
    p.Velocity = direction * EmissionSpeed();
    if (!BornParticle(now, p)) Particles_v.pop_back();
    // Advanced after BornParticle, which reads LastEmissionTime to find the age. A rejected
    // particle uses up its time as well, so the loop moves on.
    LastEmissionTime += w;
    if (!(LastEmissionTime < now)) return;
  }
}

bool ZSpray::BornParticle(double now, ZSprayParticle& p) {
  p.Rotation = 0.0f;
  p.TTL = RandomMaxTTL_b ? static_cast<float>(ZRand()) * MaxTTLRange * RandScale + MaxTTLMin : MaxTTL;
  // Births fall between frames, so a particle may already be some time old. With a TTL of 2 and an
  // age of 0.1 it has 1.9 left, a normalised age of 0.05, and a Position 0.1 seconds along its
  // path.
  const float age = static_cast<float>(now - LastEmissionTime);
  p.Remaining = p.TTL - age;
  if (p.Remaining <= 0.0f) return false;
  if (Inverted_b) {
    // An inverted particle starts where its flight would have ended and travels back to the birth
    // point. At speed 3 with a TTL of 2 it starts 6 units away. The shift needs the original
    // velocity, so it comes before the sign change.
    p.PrevPosition += p.Velocity * p.TTL;
    p.Velocity = -p.Velocity;
  }
  p.Age = (p.TTL - p.Remaining) / p.TTL;
  p.Position = p.PrevPosition + p.Velocity * age;
  p.Color = ModulationLevels_v.front().Color;
  p.Frame = ZRand() % NumFrames;
  p.Visible_b = false;
  return true;
}

// ---------------------------------------------------------------------------
// Drawing

void ZSpray::Render(int, int pass) {
  ZRenderBackEnd* render = RenderBackEnd_p;
  if (render == nullptr) return;
  const ZSceneView* current = dynamic_cast<const ZSceneView*>(ZRenderBackEnd::CurrentScene_p);
  const ZCamera* currentCamera = current != nullptr && current->DrawsBounds() ? current->GetCamera() : nullptr;
  if (currentCamera != nullptr) {
    render->SetTransform(ZTransform_View, currentCamera->ViewMatrix.m);
    render->SetTransform(ZTransform_Projection, currentCamera->ProjectionMatrix.m);
    render->SetTransform(ZTransform_World, GetWorldMatrix().m);
    DrawWireSphere(ZVector3(0.0f, 0.0f, 0.0f), 0.15f, 15, 0xFFFFFF00u);
    // The sphere is drawn with the white material: the particles need their own pass back.
    ZMaterial* material = RenderFrontEnd_p != nullptr ? RenderFrontEnd_p->CurrentMaterial_p : nullptr;
    if (pass >= 0 && material != nullptr) render->SetMaterialPass(material, pass, ZMatrix4::Identity);
  }
  if (VisibleCount == 0) return;
  const ZSceneView* scene = GetScene();
  const ZCamera* camera = scene != nullptr ? scene->GetCamera() : nullptr;
  ZRenderFrontEnd* front = RenderFrontEnd_p;
  if (camera == nullptr || front == nullptr || front->DynamicVB_p == nullptr) return;
  // The quad index buffer describes this many quads; the ring holds this many vertices.
  const std::uint32_t quads = std::min({VisibleCount, ZRenderFrontEnd::QuadCount, front->DynamicVB_p->mVertexCount / 4});
  DynamicVB<ZVertex>& ring = *front->DynamicVB_p;
  // Lock takes both variables by reference; first is handed on to the draw call to locate the
  // quads within the ring.
  std::uint32_t lockCount = 4 * quads;
  std::uint32_t first = 0;
  ZVertex* out = ring.Lock(lockCount, first);
  if (out == nullptr) return;

  // Spins of up to about 0.006 degrees per second count as none. Rotation takes precedence: a
  // spinning particle gets no motion blur.
  const bool rotated = std::fabs(RotationAngle) > 0.0001f;
  // The animation frames lie side by side in the texture: with four frames, frame 2 covers u from
  // 0.5 to 0.75.
  const float fw = 1.0f / static_cast<float>(NumFrames);
  const ZMatrix4& V = camera->ViewMatrix;
  std::uint32_t written = 0;
  for (const ZSprayParticle& p : Particles_v) {
    // The second test keeps the writes inside the locked range when there are more visible
    // particles than quads.
    if (!p.Visible_b || written == quads) continue;
    const float t = std::clamp(p.Age, 0.0f, 1.0f);
    const int frame = TypesAnimation_b ? TruncatedInt(static_cast<float>(NumFrames) * t) : p.Frame;
    const float u0 = static_cast<float>(frame) * fw;
    const float u1 = u0 + fw;
    // Half the size interpolated over the life: from 1 to 3 at half age gives size 2, so 1 to
    // either side. HeightAspect scales the vertical half alone.
    const float hs = (StartSize + (EndSize - StartSize) * t) * 0.5f;
    const float hh = hs * HeightAspect;
    // The centre is taken into view space and the corners are offset there in x and y, which makes
    // the quad face the camera.
    const ZVector3 c = ZMatrix4::TransformPoint(p.PrevPosition, V);
    std::uint32_t color = 0;
    for (int i = 0; i < 4; ++i) {
      // The spray's colour multiplies the particle's and may brighten it: 200 * 2 = 400 is limited
      // to 255 rather than wrapped.
      const int v = TruncatedInt(static_cast<float>(ByteOf(p.Color, i)) * Color[i]);
      color |= static_cast<std::uint32_t>(std::clamp(v, 0, 255)) << (8 * i);
    }
    float x[4], y[4];
    if (rotated) {
      const float sn = std::sin(p.Rotation);
      const float cs = std::cos(p.Rotation);
      const float dx[4] = {-hs, -hs, hs, hs};
      const float dy[4] = {hh, -hh, -hh, hh};
      for (int k = 0; k < 4; ++k) {
        // Positive angles turn clockwise with y up: a quarter turn takes the corner (-hs, hh) to
        // (hh, hs).
        x[k] = c.x + dx[k] * cs + dy[k] * sn;
        y[k] = c.y - dx[k] * sn + dy[k] * cs;
      }
    } else if (MotionBlur_b) {
      const ZVector3 m = ZMatrix4::TransformVector(p.Velocity, V);
      float dx = 1.0f, dy = 0.0f, b = 0.0f;
      if (m.x != 0.0f || m.y != 0.0f) {
        const float len = m.Length();
        dx = m.x / len;
        dy = m.y / len;
        b = std::fabs(m.z / len);
      }
      // Corner 1 becomes a tail pointing against the motion, and the other three lie to the sides
      // and ahead. Motion along the view direction shortens it: a view-space velocity of (3, 0, 4)
      // gives dx = 0.6 and b = 0.8, so L = hs + 0.2 * MotionBlurSize.
      const float L = hs + (1.0f - b) * MotionBlurSize;
      x[0] = c.x - dy * hs; y[0] = c.y + dx * hs;
      x[1] = c.x - dx * L;  y[1] = c.y - dy * L;
      x[2] = c.x + dy * hs; y[2] = c.y - dx * hs;
      x[3] = c.x + dx * hs; y[3] = c.y + dy * hs;
    } else {
      x[0] = c.x - hs; y[0] = c.y + hh;
      x[1] = c.x - hs; y[1] = c.y - hh;
      x[2] = c.x + hs; y[2] = c.y - hh;
      x[3] = c.x + hs; y[3] = c.y + hh;
    }
    const float us[4] = {u0, u0, u1, u1};
    const float vs[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    for (int k = 0; k < 4; ++k) out[k] = ZVertex{x[k], y[k], c.z, color, us[k], vs[k], 0.0f, 0.0f};
    out += 4;
    ++written;
  }
  // Unlocked before the early return as well, so the ring is not left locked when nothing was
  // written.
  ring.Unlock();
  if (written == 0) return;
  render->SetVertexBuffer(0, ring.mpVB);
  render->SetIndexBuffer(front->GetQuadIndexBuffer());
  render->SetTransform(ZTransform_Projection, camera->ProjectionMatrix.m);
  // The vertices are in view space already, so world and view must be identity and the projection
  // alone applies.
  render->SetTransform(ZTransform_World, ZMatrix4::Identity.m);
  render->SetTransform(ZTransform_View, ZMatrix4::Identity.m);
  render->DrawIndexedPrimitive(ZPrim_TriangleList, static_cast<int>(first), static_cast<int>(4 * written), 0,
                               static_cast<int>(2 * written));
}

// ---------------------------------------------------------------------------
// Ray queries

int ZSpray::IntersectRay(const ZRay3& ray, ZSprayRayHit hits[2]) {
  // The cylinder is not recomputed here; UpdateBounds refreshes it for point and plate emitters.
  if (IsBoundOutOfDate(Bound_Cylinder)) return 0;
  // The cylinder is kept in world space already: its centre is the spray's world position.
  int count = 0;
  ZVector3 points[2];
  if (!IntersectRayCylinder(ray, Cylinder, &count, points)) return 0;
  count = std::clamp(count, 0, 2);
  // The third value is the squared distance from the ray's origin, so it must be compared with
  // other squared distances: a hit 3 units away stores 9.
  for (int i = 0; i < count; ++i) hits[i] = {points[i], Material_p, (points[i] - ray.Origin).LengthSqr()};
  return count;
}
