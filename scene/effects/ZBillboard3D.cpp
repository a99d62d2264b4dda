/*
 * Draws a sprite that faces the camera by building it in camera space. Render carries the object's
 * position through the view matrix, spreads the corners around it along the camera's own x and y
 * axes, writes them to the front end's shared vertex ring and draws them with view and world set
 * to identity. The material slot holds one counted reference, which both material setters exchange
 * and the destructor gives back.
 */
#include "scene/effects/ZBillboard3D.h"

#include "core/ZAssert.h"
#include "core/ZGraphObjClassId.h"
#include "core/ZMatrix4.h"
#include "render/ZMaterial.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZRenderTypes.h"
#include "render/ZVertex.h"
#include "scene/base/ZCamera.h"
#include "scene/base/ZSceneView.h"
#include "scene/base/ZScriptFactory.h"
#include "scene/effects/ZBillboard.h"

namespace {

// The leak report names a 3D billboard after its material.
ZString LeakName(const ZResource& resource) {
  const auto& sprite = static_cast<const ZBillboard3D&>(static_cast<const ZGraphObjectBase&>(resource));
  return sprite.Material_p != nullptr ? sprite.Material_p->GetName() : ZString("<none>");
}

// The camera the sprite faces: that of its own scene, else of the game's current one.
ZCamera* CameraOf(const ZGraphObjectBase& object) {
  const ZSceneView* scene = object.GetScene();
  // The cast yields null when the current scene is not a ZSceneView; without a camera Render draws
  // nothing. An own scene lacking a camera does not fall back to the current one.
  if (scene == nullptr) scene = dynamic_cast<const ZSceneView*>(ZRenderBackEnd::CurrentScene_p);
  return scene != nullptr ? scene->GetCamera() : nullptr;
}

} // namespace

ZBillboard3D::ZBillboard3D() : Material_p(nullptr), Color(0xffffffffu), Width(1.0f), Height(1.0f) {
  static const bool installed = [] {
    ZResource::SetLeakNameFunction(ZGraphObjClassId_Billboard3D, &LeakName);
    return true;
  }();
  (void)installed;
}

ZPythonObject ZBillboard3D::GetPyObject() {
  if (HasScriptObject()) return ScriptObject;
  return BindScriptObject(ZScriptFactory<ZBillboard3D>::New(this));
}

ZBillboard3D::~ZBillboard3D() {
  if (Material_p != nullptr) Material_p->Release();
  Material_p = nullptr;
}

ZResource* ZBillboard3D::Clone() { return nullptr; }

int ZBillboard3D::GetClassId() const { return ZGraphObjClassId_Billboard3D; }

int ZBillboard3D::GetNumberOfSubs() { return 1; }

void ZBillboard3D::AddToRenderQueue() {
  if (!IsVisible() || !IsVisibleInFogOfWar()) return;
  if (RenderFrontEnd_p != nullptr) RenderFrontEnd_p->Submit(GetPriority(), this, Material_p, 0);
  for (std::size_t i = 0; i < Children_vp.size(); ++i) Children_vp[i]->AddToRenderQueue();
}

void ZBillboard3D::Update() {
  for (std::size_t i = 0; i < Children_vp.size(); ++i) Children_vp[i]->Update();
  ZGraphObjectBase::Update();
}

// A sprite of 2 x 4 around (0, 0, -10) gets (-1, 2), (-1, -2), (1, -2), (1, 2), all at z -10. The
// shared depth keeps it parallel to the view plane.
void ZBillboard3D::GetCorners(const ZVector3& p, ZVector3 corners[4]) const {
  const float w = Width / 2.0f;
  const float h = Height / 2.0f;
  corners[0] = ZVector3(p.x - w, p.y + h, p.z);
  corners[1] = ZVector3(p.x - w, p.y - h, p.z);
  corners[2] = ZVector3(p.x + w, p.y - h, p.z);
  corners[3] = ZVector3(p.x + w, p.y + h, p.z);
}

void ZBillboard3D::Render(int, int) {
  ZASSERT(Material_p);
  ZRenderBackEnd* render = RenderBackEnd_p;
  ZRenderFrontEnd* front = RenderFrontEnd_p;
  ZCamera* camera = CameraOf(*this);
  if (render == nullptr || front == nullptr || front->DynamicVB_p == nullptr || camera == nullptr) return;

  // Only the translation of the world matrix is used, so the object's rotation and scale do not
  // change the sprite.
  const ZVector3 p = ZMatrix4::TransformPoint(GetWorldMatrix().GetTranslation(), camera->ViewMatrix);
  ZVector3 corners[4];
  GetCorners(p, corners);
  // Matched by index to the order of GetCorners: change both together.
  static constexpr float TexCoords[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};

  DynamicVB<ZVertex>& ring = *front->DynamicVB_p;
  std::uint32_t count = 4;
  std::uint32_t first = 0;
  ZVertex* out = ring.Lock(count, first);
  // Without room in the ring the sprite is left out of this draw, before any transform is touched.
  if (out == nullptr) return;
  for (int i = 0; i < 4; ++i)
    out[i] = ZVertex{corners[i].x, corners[i].y, corners[i].z, Color, TexCoords[i][0], TexCoords[i][1], 0.0f, 0.0f};
  ring.Unlock();

  render->SetTransform(ZTransform_Projection, camera->ProjectionMatrix.m);
  // The vertices are already in camera space; the camera's view matrix would move them a second
  // time.
  render->SetTransform(ZTransform_View, ZMatrix4::Identity.m);
  render->SetTransform(ZTransform_World, ZMatrix4::Identity.m);
  render->SetVertexBuffer(0, ring.mpVB);
  render->SetIndexBuffer(front->GetQuadIndexBuffer());
  // The quad's indices count from its own first vertex, and first shifts them to where the ring
  // placed it.
  render->DrawIndexedPrimitive(ZPrim_TriangleList, static_cast<int>(first), 4, 0, 2);
  // Only the view is put back to the camera's; the world transform stays identity.
  render->SetTransform(ZTransform_View, camera->ViewMatrix.m);
}

void ZBillboard3D::SetSize(float width, float height) {
  Width = width;
  Height = height;
}

void ZBillboard3D::SetColor(float r, float g, float b, float a) { Color = ZBillboard::PackColor(r, g, b, a); }

void ZBillboard3D::SetMaterial(ZMaterial* material) {
  if (!ZMaterial::CanAttach(material)) return;
  // Referenced before the old one goes, so setting the same material again cannot destroy it. A
  // refused material changes nothing.
  if (material != nullptr) material->AddRef();
  // Out of the slot before its release, whose DestMaterial may set the material again.
  ZMaterial* old = Material_p;
  Material_p = material;
  if (old != nullptr) old->Release();
}

void ZBillboard3D::SetMaterialByName(const ZString& name) {
  // The old material leaves its slot before it is released and the new one
  // loads: scripts run by either (DestMaterial, InitMaterial) may set the
  // material meanwhile, and what they set gives way to the loaded one.
  ZMaterial* old = Material_p;
  Material_p = nullptr;
  if (old != nullptr) old->Release();
  // The reference that comes with the loaded material becomes the slot's own, hence no AddRef.
  // When nothing is loaded, the slot ends up null and the former material is gone all the same.
  ZMaterial* loaded = ZMaterial::LoadShared(name);
  ZMaterial* meanwhile = Material_p;
  Material_p = loaded;
  if (meanwhile != nullptr) meanwhile->Release();
}
