// A world-space sprite: a rectangle of a given width and height centred on the
// object's position, always facing the camera, textured with one material and
// tinted with one colour. It lives in the scene graph like any graph object;
// hidden (or hidden by the fog of war) it hides its children too. It is drawn
// in camera space: its corners go into the front end's ring around the
// position carried into the camera's frame.
#pragma once

#include "scene/mesh/ZGraphObjectBase.h"

#include <cstdint>

class ZMaterial;

class ZBillboard3D : public ZGraphObjectBase {
public:
  ZBillboard3D(); // no parent, no material, white, 1 x 1

  // Graph-object operations the 3D billboard replaces.
  ZPythonObject GetPyObject() override;       // the Billboard3D script object, made on first use
  ~ZBillboard3D() override;                   // releases the material
  ZResource* Clone() override;                // null: a 3D billboard is not copied
  int GetClassId() const override;            // ZGraphObjClassId_Billboard3D
  int GetNumberOfSubs() override;             // 1
  void AddToRenderQueue() override;           // itself (priority, material, cookie 0) then its children, when visible and seen
  void Update() override;                     // the children's updates, then the base's
  void Render(int cookie, int pass) override; // the camera-facing quad through the quad index buffer

  void SetSize(float width, float height);
  void SetColor(float r, float g, float b, float a); // channels limited to 0..1
  void SetMaterial(ZMaterial* material);             // one reference on the new one, the old one released
  void SetMaterialByName(const ZString& name);       // the shared material "mtl_" + name (null when there is none)
  void GetCorners(const ZVector3& centre, ZVector3 corners[4]) const; // the quad's corners, in drawing order, around a camera-space centre

  // Fields, in order.
  ZMaterial* Material_p; // one reference, or null
  std::uint32_t Color;   // 0xAABBGGRR
  float Width;
  float Height;
};
