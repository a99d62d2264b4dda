// A dynamic light: a scene object that scripts place and colour, and that adds
// a signed colour offset to the per-vertex lighting of the objects it reaches.
// Lighting is done on the processor: each frame after a change the light asks
// the terrain quadtree of its scene which objects lie in its reach (only when
// it moved), tells the ones that left with RemoveLight and every one it reaches
// with AddLight. An object's AddLight brackets its vertex work with
// BeginEval / EndEval and has its vertex ranges evaluated in its own local
// space (EvaluateVertices, reached from below through ZLightEvaluation).
//
// Omni lights reach a sphere of their range, spot lights a cone, directional
// and unset lights nothing. While the scene's r_lights switch is on the light
// shows itself as a wire sphere of its range.
#pragma once

#include "core/ZMatrix4.h"
#include "core/ZPlane3.h"
#include "core/ZVector3.h"
#include "render/ZVertex.h"
#include "scene/mesh/ZGraphObjectBase.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class ZLight : public ZGraphObjectBase {
public:
  enum { omni = 0, spot = 1, dir = 2, unset = 3 };
  static constexpr std::uint32_t Nothing = 0xFF000000u; // the packed value of no contribution
  static constexpr int GizmoOrderKey = 150;
  static constexpr int GizmoSegments = 15;

  ZLight(); // unset type, white, range 100000, attenuation (1, 0, 0), shining along (0, -1, 0), reaching nothing

  // Graph-object operations the light replaces.
  ZPythonObject GetPyObject() override;                      // the Light script object, made on first use
  ~ZLight() override;                                        // every lit object gets RemoveLight(this) first
  static void ForgetObject(ZGraphObjectBase* object);        // a graph object that goes leaves the lists of every light
  void SetWorldMatrix(const ZMatrix4& m) override;           // the base's, then moved and changed
  void SetLocalMatrix(const ZMatrix4& m) override;           // the base's, then moved and changed
  void SetLocalPosition(float x, float y, float z) override; // the base's, then moved and changed
  int GetNumberOfSubs() override;                            // 0
  void AddToRenderQueue() override;                          // the gizmo (key 150, white material, cookie 0) while r_lights is on
  void Update() override;                                    // after a change: re-gathers the reach when moved, then AddLight to all
  void Render(int cookie, int pass) override;                // the gizmo: a wire sphere of the range in the light's colour

  // Evaluation in the space of one object.
  void BeginEval(const ZMatrix4& objectWorld); // the light carried into the object's local space; asserts when already evaluating
  std::uint32_t Evaluate(const ZVector3& position, const ZVector3& normal); // the packed signed contribution at one vertex
  void EndEval();                              // ends the evaluation; asserts when none was begun
  // Evaluate at count vertices in order; a vertex from normalCount on has a zero normal.
  void EvaluateVertices(const ZVertex* positions, const ZVector3* normals, std::size_t normalCount, std::size_t count,
                        std::uint32_t* out);

  void RemoveObject(ZGraphObjectBase* object); // a lit object that goes away leaves LitObjects (asserts for null)
  void MarkChanged();                          // ChangedStamp = the frame count (one past the handled stamp when that is not later)

  // Setters (each marks the light changed; those of the reach mark it moved too).
  void SetType(int type);                     // asserts unless omni, spot or dir, stores it anyway; moved
  void SetColor(float r, float g, float b);
  void SetDirection(const ZVector3& direction); // moved
  void SetRange(float range);                 // moved
  void SetAtten(float constant, float linear, float quadratic);
  void SetAtten2(float nearDistance, float farDistance); // (1, k, k x k) with k = 1 / (far - near)
  void SetTheta(float theta);
  void SetPhi(float phi);                     // moved
  void SetFalloff(float falloff);

  const std::vector<ZGraphObjectBase*>& GetLitObjects() const { return LitObjects; } // the objects the light reaches
  static std::uint32_t PackContribution(float r, float g, float b); // each channel x 127, limited to -128..127 (NaN 0), 0xFF in the top byte

  // Fields, in order.
  std::int32_t Type;
  float Color[3];
  ZVector3 EvalPosition;
  ZVector3 EvalDirection;
  ZVector3 Direction;
  float Range;
  float Atten[3];
  float Theta;
  float Phi;
  float Falloff;
  std::vector<ZPlane3> ConePlanes;
  std::vector<ZGraphObjectBase*> LitObjects; // not owned: a graph object that goes leaves it (ForgetObject)
  bool Evaluating_b;
  std::int32_t UpdatedStamp;
  std::int32_t ChangedStamp;
  bool Moved_b;

private:
  void Moved();                 // Moved_b and MarkChanged
  void GatherReach(std::vector<ZGraphObjectBase*>& reached); // what the terrain reports for the light's sphere or cone
};
