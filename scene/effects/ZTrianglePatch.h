// A plain triangle soup as a scene object: three vertices per triangle, no
// index list, one material (none until something gives it one). The terrain
// makes one when a script asks for the triangles around a point; the script
// reads its faces or places it in the scene graph.
#pragma once

#include "render/ZVertex.h"
#include "scene/mesh/ZGraphObjectBase.h"

#include <vector>

class ZMaterial;
class ZQuadTree;

class ZTrianglePatch : public ZGraphObjectBase {
public:
  ZTrianglePatch();            // no parent, no material, no vertices
  static ZTrianglePatch* GatherFromTerrain(ZQuadTree& terrain, float x, float z, float r); // a new patch of the terrain triangles flooded from the one under (x, z) within r (one reference for the caller), or null when none lies under the point
  ~ZTrianglePatch() override;  // the material let go, then the base

  ZResource* Clone() override;          // the patch itself with one reference more
  int GetClassId() const override;      // ZGraphObjClassId_Base
  int GetNumberOfSubs() override;       // 1
  void AddToRenderQueue() override;     // when visible: one item with the patch's material at its priority, cookie 0
  void Update() override;               // nothing
  void Render(int cookie, int pass) override; // the triangles through the linear index buffer, in runs the ring holds; nothing without a material pass
  int GetNumberOfFaces() override;      // vertex count / 3
  bool GetFace(int index, ZVector3* corner0, ZVector3* corner1, ZVector3* corner2,
               ZVector3* normal) override; // triangle index in local space, unit normal of (a - b) x (c - b); false past the faces
  bool GetWorldFace(int index, ZVector3* corner0, ZVector3* corner1, ZVector3* corner2,
                    ZVector3* normal) override; // the same carried by the world matrix, normal of the carried corners

  // Bounds from the vertex positions (an empty patch has the empty box and zero volumes).
  void UpdateAxisAlignedBox() override; // box of the positions
  void UpdateOrientedBox() override;    // minimum-volume box of the positions
  void UpdateSphere() override;         // around the axis-aligned box: its centre, half its diagonal
  void UpdateCylinder() override;       // cylinder fitted to the positions
  static constexpr int MaxRunVertices = 15000; // vertices one draw takes: the ring's size, a whole number of triangles

  ZMaterial* GetMaterial() const { return Material_p; }
  std::vector<ZVertex>& GetVertices() { return Vertices_v; }
  const std::vector<ZVertex>& GetVertices() const { return Vertices_v; }

  // Members, in order.
  ZMaterial* Material_p;          // one reference, or null
  std::vector<ZVertex> Vertices_v; // triangle i: vertices 3i, 3i + 1, 3i + 2
};
