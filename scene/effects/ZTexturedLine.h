// A textured, camera-facing ribbon. Either a straight line from Start to End cut
// into segments whose inner points flicker sideways and change width every
// frame (a beam, a lightning stroke), or a bolt along the bone tree of an
// animated object's skeleton, with new random widths and offsets at every bone
// each time it is drawn. The texture repeats once per segment along the line
// and spans its width once.
//
// A bolt's points use the world matrix of the line's parent object: scripts
// hang a bolt on the object whose skeleton it follows. The skeleton object is
// not held; a line whose object went draws nothing.
#pragma once

#include "core/ZVector3.h"
#include "render/ZVertex.h"
#include "scene/mesh/ZGraphObjectBase.h"

#include <cstdint>
#include <vector>

class ZBone;
class ZMaterial;

struct ZLinePoint {
  ZVector3 Anchor;       // the point's place on the straight line
  ZVector3 Position;     // the drawn place: anchor plus the current sideways offset
  ZVector3 ViewPosition; // Position in view space while drawing
  float Width = 0.0f;    // half-width
};

class ZTexturedLine : public ZGraphObjectBase {
public:
  static constexpr int MaxSegments = 1000; // of a straight line

  ZTexturedLine();                          // empty: no points, no material
  ZPythonObject GetPyObject() override;     // the TexturedLine script object, made on first use
  ~ZTexturedLine() override;                // the material released
  int GetNumberOfSubs() override { return 1; }
  void AddToRenderQueue() override;         // visible and not hidden by the fog of war: one entry
  void Update() override;                   // a straight line's inner points flicker
  void Render(int cookie, int pass) override; // the strip, or the bolt

  bool CreateStraight(const ZVector3& start, const ZVector3& end, float startWidth, float endWidth, int segments,
                      float widthMin, float widthMax, float amplitude, const char* material); // false (nothing changed) for segments outside 0 to 1000
  void Create(ZGraphObjectBase* skeletonObject, float widthMin, float widthMax, float amplitude,
              const char* material); // a bolt along the object's skeleton (assertion for none)

  ZMaterial* GetMaterial() const { return Material_p; }
  void SetMaterial(ZMaterial* material);    // one reference on the new one, the old one released
  const std::vector<ZLinePoint>& GetPoints() const { return Points_v; }
  const std::vector<ZVertex>& GetVertices() const { return Vertices_v; }
  ZGraphObjectBase* GetSkeletonObject() const; // the bolt's object while it lives, else null

  // Members, in order.
  ZVector3 Start;
  ZVector3 End;
  ZVector3 Direction;   // unit vector from Start to End
  float StartWidth;
  float EndWidth;
  float WidthMin;
  float WidthMax;
  float Amplitude;
  float PointCount;     // segments + 1

private:
  void TakeMaterial(const char* name); // the shared material of the name (none for null) into the emptied slot
  ZVector3 RandomOffset(int r1, int r2, int r3) const; // Amplitude x ((r1 - 16383) / 32767) x (u x Direction)
  void RenderStraight(int pass);
  void RenderBolt(int pass);
  void BuildBoltPoints(int pass, ZBone* bone, const ZVector3& previous, const ZVertex* pair, int depth,
                       const ZMatrix4& parentWorld, const ZMatrix4& view); // every segment below the bone

  std::vector<ZLinePoint> Points_v;
  ZMaterial* Material_p;
  std::vector<ZVertex> Vertices_v;  // 2 per point
  ZGraphObjectBase* SkeletonObject_p;
  std::uint32_t SkeletonSerial_ui;  // the object's resource serial, to know it still lives
};
