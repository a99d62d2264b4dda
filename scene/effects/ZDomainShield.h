// A dome-shaped shield effect: a hemisphere of a radius over a centre point,
// oriented by an up and a right vector and tessellated by a subdivision level
// n into n / 2 + 1 rings of n vertices. The rings turn about the right vector
// from the horizon on the forward side over the pole down to the opposite
// horizon, so every point of the dome lies in two rings, once in each winding.
// Build makes the geometry once (absolute world positions, unit normals, a
// static 16-bit index buffer); setters only store values until the next Build.
// The shield is queued every frame, visible or not, once it has geometry and a
// material, and each Render call draws every pass of its material.
#pragma once

#include "core/ZVector3.h"
#include "render/StaticIB.h"
#include "render/ZVertex.h"
#include "scene/mesh/ZGraphObjectBase.h"

#include <cstdint>
#include <vector>

class ZMaterial;

class ZDomainShield : public ZGraphObjectBase {
public:
  static constexpr int MinSubdivLevel = 2;   // below it the dome has no band
  static constexpr int MaxSubdivLevel = 172; // the finest dome whose vertices the front end's ring holds (and 16-bit indices reach)
  static constexpr int DefaultSubdivLevel = 20;

  ZDomainShield(); // centre at the origin, radius 100, up (0, 1, 0), right (1, 0, 0), level 20, no material or geometry

  // Graph-object operations the shield replaces.
  ZPythonObject GetPyObject() override;       // the DomainShield script object, made on first use
  ~ZDomainShield() override;                  // frees the index buffer, releases the material
  ZResource* Clone() override;                // one more reference; the same shield
  int GetNumberOfSubs() override;             // 1
  void AddToRenderQueue() override;           // (priority, this, material, 0) every frame once built and given a material
  void Update() override;                     // nothing
  void Render(int cookie, int pass) override; // every pass of the material over the whole dome

  void SetCenter(const ZVector3& center) { Center = center; }
  void SetRadius(float radius) { Radius = radius; }
  void SetUpVector(const ZVector3& up) { UpVector = up; }
  void SetRightVector(const ZVector3& right) { RightVector = right; }
  void SetSubdivLevel(int level);             // limited to MinSubdivLevel..MaxSubdivLevel
  void SetMaterial(ZMaterial* material);      // one reference on the new one, the old one released
  void Build();                               // replaces the geometry by the dome of the current settings
  static int LevelFromScript(double value);   // a script's number truncated toward zero and limited (NaN: the minimum)

  // Fields, in order.
  ZVector3 Center;
  float Radius;
  ZVector3 UpVector;
  ZVector3 RightVector;
  ZMaterial* Material_p; // one reference, or null
  std::int32_t SubdivLevel;
  std::vector<ZVertex> Vertices_v;
  std::vector<ZVector3> Normals_v;
  std::vector<std::uint16_t> Indices_v;
  StaticIB<unsigned short>* IB_p; // the indices for drawing, null before the first Build

private:
  void FreeIndexBuffer();
};
