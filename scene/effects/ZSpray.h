// A particle spray: a scene object owning up to 3000 particles that it emits
// from a point, a flat parallelogram (the plate) or the faces of another scene
// object, moves along their velocities, colours over their lifetime through a
// list of colour keys (the modulation levels), hands to its attached modifiers
// and draws as camera-facing quads built in view space with one material.
//
// Without modifiers the spray steps once per frame by the frame's game time;
// with at least one it steps in fixed 0.05 s steps from an accumulator that
// keeps at most one second. Emission runs on its own clock, which advances only
// while emission is on and drops births that fell more than 20 s behind.
#pragma once

#include "core/ZFrustum.h"
#include "core/ZMatrix4.h"
#include "core/ZRay3.h"
#include "core/ZVector3.h"
#include "scene/effects/ZSprayModulationLevel.h"
#include "scene/effects/ZSprayParticle.h"
#include "scene/mesh/ZGraphObjectBase.h"
#include "scene/terrain/ZRayTarget.h"

#include <cstdint>
#include <vector>

class ZMaterial;
class ZSprayMod;

enum {
  ZSprayEmitter_Plate = 0, // on the plate, along the plate direction
  ZSprayEmitter_Point = 1, // at the spray's position, in random directions
  ZSprayEmitter_Mesh = 2,  // on random faces of the emitter object
};

// One point where a ray meets a spray's bounding cylinder (the material is the
// spray's, not held; may be null).
using ZSprayRayHit = ZRayHit;

int PointInFrustum(const ZFrustum& frustum, const ZVector3& point); // 2 when behind an enabled plane, else 1 (a point on a plane is inside)

class ZSpray : public ZGraphObjectBase, public ZRayTarget {
public:
  static constexpr std::uint32_t MaxAmount = 3000;
  static constexpr float FixedStep = 0.05f;        // the step with modifiers attached
  static constexpr float AccumulatorCap = 1.0f;    // at most this much stepping per frame with modifiers
  static constexpr double CatchUpLimit = 20.0;     // emission further behind is dropped
  static constexpr float SpinWrap = 6.283178f;     // the bound of a particle's spin angle
  static constexpr float FarSpin = 64.0f * SpinWrap; // angles past this are wrapped in one step
  static constexpr float DegreesToRadians = 0.0174532719f; // the spin-rate factor scripts give degrees through
  static constexpr std::uint32_t MaxBirthRate = 1000000;   // one birth a microsecond: far past filling MaxAmount in any frame

  ZSpray(); // no parent, the defaults, zero sphere, two white levels

  // Graph-object operations.
  ZPythonObject GetPyObject() override; // the "Spray" script object, made on first use; the holder does not own it
  ~ZSpray() override;                   // drops material, emitter and every modifier
  ZResource* Clone() override;          // the spray itself with one reference more: sprays are shared
  int GetClassId() const override;      // ZGraphObjClassId_Spray
  ZSphere3 GetWorldSphere() override;   // the stored sphere, UpdateSphere first when out of date (not moved by the world matrix)
  int GetNumberOfSubs() override { return 1; }
  void AddToRenderQueue() override;     // key 30 with the material and cookie 0, unless the fog of war hides the spray
  void Update() override;               // bounds, clocks, steps, per-particle visibility
  void Render(int cookie, int pass) override; // origin sphere by the bounds switch, then every visible particle as one quad
  void UpdateSphere() override;         // clears the flag; the mesh emitter copies its emitter's sphere

  // Parameters.
  void SetBirthRate(std::uint32_t n) { BirthRate = n < MaxBirthRate ? n : MaxBirthRate; } // capped at MaxBirthRate
  void SetStartSize(float f) { StartSize = f; }
  void SetEndSize(float f) { EndSize = f; }
  void SetStartSpeed(float f) { StartSpeed = f; }
  void SetMaxTTL(float f) { MaxTTL = f; }
  void SetEmitterType(int type) { EmitterType = type; }
  void SetMotionBlurSize(float f) { MotionBlurSize = f; }
  void SetHeightAspect(float f) { HeightAspect = f; }
  void SetPlateBase(float x, float y, float z) { PlateBase = ZVector3(x, y, z); }
  void SetNumFrames(int n) { NumFrames = n < 1 ? 1 : n; } // below 1 stores 1: the frame choice divides by it
  void SetTypesCount(int n) { SetNumFrames(n); }          // the same member
  void SetAllowRebirth(bool on) { AllowRebirth_b = on; }
  void SetInverted(bool on) { Inverted_b = on; }
  void SetRandomStartSpeed(bool on) { RandomStartSpeed_b = on; }
  void SetRandomMaxTTL(bool on) { RandomMaxTTL_b = on; }
  void SetRandomTexturePhase(bool on) { RandomTexturePhase_b = on; }
  void SetTypesAnimation(bool on) { TypesAnimation_b = on; }
  void SetSortParticles(bool on) { SortParticles_b = on; }
  void SetMotionBlur(bool on) { MotionBlur_b = on; }
  void SetPerFaceDirection(bool on) { PerFaceDirection_b = on; }
  bool GetPerFaceDirection() const { return PerFaceDirection_b; }
  bool GetSortParticles() const { return SortParticles_b; }
  void SetAmount(int n);                               // clamped to 0..3000
  void SetColor(float r, float g, float b, float a);   // the four colour multipliers
  void SetMaterial(ZMaterial* material);               // one reference on the new one, the old one's dropped
  void SetMaterialByName(const char* name);            // the old one dropped; the shared "mtl_" material of that name kept with its load reference
  void SetEmitter(ZGraphObjectBase* emitter);          // as SetMaterial, for the mesh emitter's object
  void SetPlateLength0(float length);                  // the first edge rescaled to the length, its direction kept
  void SetPlateLength1(float length);                  // the second edge likewise
  void SetPlateDirection(float x, float y, float z);   // the direction stored as given, the edges rebuilt around it keeping their lengths
  void SetStartSpeedRange(float minimum, float maximum); // min, max and max - min
  void SetMaxTTLRange(float minimum, float maximum);   // min, max and max - min
  void SetRotationAngle(float degreesPerSecond);       // spin rate, stored in radians per second
  int GetNumberOfParticles() const { return static_cast<int>(Particles_v.size()); }
  ZSprayParticle& GetParticle(int i) { return Particles_v[static_cast<std::size_t>(i)]; } // i must be below the count

  // Modulation levels (colours are 0..1 floats, durations normalised ages).
  void ResetModulationLevel();                                           // two opaque white levels
  void AddModulationLevel(float r, float g, float b, float a, float duration); // appended after the last level
  void SetModulationLevel(int i, float r, float g, float b, float a, float duration); // level i's colour (and duration after level 0); later levels follow; out of range: assertion, nothing changed
  void SetStartColor(float r, float g, float b, float a);                // level 0's colour
  void SetEndColor(float r, float g, float b, float a);                  // the last level's colour
  void CorrectModulationLevelTimes();                                    // the levels scaled to span 0..1 (nothing when every duration is 0)
  static std::uint32_t PackColor(float r, float g, float b, float a);    // each x 255 truncated, low eight bits, as 0xAABBGGRR

  // Modifiers.
  int AddModifier(ZSprayMod* modifier);      // one reference added, appended; its index
  bool RemoveModifier(int i);                // false without an i-th; else its reference dropped and later ones move down
  ZSprayMod* GetModifier(int i) const;       // the i-th, or null
  int GetNumberOfModifiers() const { return static_cast<int>(Modifiers.size()); }

  // Steps (public for the modifiers and the tests).
  void StepParticles(float dt);                     // one step of dt seconds
  void BornPoint(float dt);                         // point emission over a step
  void BornPlate(float dt);                         // plate emission over a step
  void BornMesh(float dt);                          // mesh emission over a step
  bool BornParticle(double now, ZSprayParticle& p); // finishes a newborn; false when it would already be dead
  void UpdateBounds();                              // sphere and cylinder by emitter type, each only when out of date
  void BuildPlateEdges(float length0, float length1); // unit edges around the plate direction, scaled; nothing when they come out zero

  // The spray's share of a ray query: the points where the ray meets the
  // bounding cylinder, with the material and squared distance from the ray's
  // origin. 0 when the cylinder is out of date or missed.
  int IntersectRay(const ZRay3& ray, ZSprayRayHit hits[2]) override;

  // Members, in declaration order.
  bool CapturePrevWorldMatrix_b;
  float HeightAspect;
  double StepAccumulator;
  double EmissionClock;
  std::vector<ZSprayParticle> Particles_v;
  std::vector<ZSprayModulationLevel> ModulationLevels_v;
  std::vector<ZSprayMod*> Modifiers; // one reference each
  std::uint32_t Amount;
  std::uint32_t VisibleCount;
  float Color[4];
  float MaxTTL;
  float StartSize;
  float EndSize;
  std::int32_t NumFrames;
  float StartSpeed;
  ZGraphObjectBase* Emitter_p; // one reference
  float StartSpeedMin, StartSpeedMax, StartSpeedRange;
  float MaxTTLMin, MaxTTLMax, MaxTTLRange;
  float RotationAngle;
  bool Inverted_b;
  bool SortParticles_b;
  bool AllowRebirth_b;
  bool RandomStartSpeed_b;
  bool RandomMaxTTL_b;
  bool RandomTexturePhase_b;
  bool TypesAnimation_b;
  bool MotionBlur_b;
  float MotionBlurSize;
  std::uint32_t BirthRate;
  double LastEmissionTime;
  bool ClocksStarted_b;
  ZMaterial* Material_p; // one reference
  bool PerFaceDirection_b;
  ZVector3 PlateBase;
  ZVector3 PlateDirection;
  ZVector3 PlateEdge0;
  ZVector3 PlateEdge1;
  std::int32_t EmitterType;
  ZMatrix4 PrevWorldMatrix;

private:
  float Reach() const;                       // lifetime x speed, by the random switches
  float EmissionSpeed();                     // the fixed speed or a draw from the range
  float LongestTTL() const;                  // the longest lifetime a newborn can draw
  void StartEmission(float dt, double& now, float& interval); // the clock steps every emitter starts with
  void ColorParticle(ZSprayParticle& p) const; // the colour at the particle's age
  void UpdateVisibility();                   // Visible_b and VisibleCount against the scene camera's frustum
};
