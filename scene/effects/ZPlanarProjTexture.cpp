/*
 * Lays a texture over a terrain rectangle by submitting the terrain's own nodes again under a
 * private material. SetTexture makes that material and hands it the stored rectangle, while a
 * stored colour or height band reaches it through a SetColor or SetRange call made afterwards. The
 * setters keep their values in fields and also write them into the material's first pass when
 * there is one.
 */
#include "scene/effects/ZPlanarProjTexture.h"

#include "core/ZAssert.h"
#include "core/ZGraphObjClassId.h"
#include "render/ZMaterial.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZShaderPass.h"
#include "scene/base/ZScriptFactory.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/terrain/ZQuadTreeNode.h"

namespace {

ZShaderPass* FirstPass(ZMaterial* material) {
  return material != nullptr && !material->Passes_vp.empty() ? material->Passes_vp[0] : nullptr;
}

} // namespace

// Low starts above High, which is an empty band; Range_b keeps the pair out of use until SetRange.
ZPlanarProjTexture::ZPlanarProjTexture()
    : ZGraphObjectBase(nullptr), Material_p(nullptr), RectX(0.0f), RectZ(0.0f), RectWidth(0.0f), RectDepth(0.0f),
      Color{1.0f, 1.0f, 1.0f, 1.0f}, Range_b(false), Low(100000.0f), High(-100000.0f) {}

ZPythonObject ZPlanarProjTexture::GetPyObject() {
  if (HasScriptObject()) return ScriptObject;
  return BindScriptObject(ZScriptFactory<ZPlanarProjTexture>::New(this));
}

ZPlanarProjTexture::~ZPlanarProjTexture() {
  if (Material_p != nullptr) Material_p->Release();
  Material_p = nullptr;
}

int ZPlanarProjTexture::GetNumberOfSubs() { return 1; }

bool ZPlanarProjTexture::NodeMeetsRect(const ZQuadTreeNode& node) const {
  // Strict comparisons: a disc that only touches the rectangle counts.
  const float cx = node.UprightCylinder.Center.x;
  const float cz = node.UprightCylinder.Center.z;
  const float r = node.UprightCylinder.Radius;
  // The test compares extents along x and z, so it is slightly generous at the corners. For a
  // rectangle 0..10 in both axes, a disc at (12, 12) with radius 2.5 passes because 9.5 < 10,
  // although the corner is about 2.83 away.
  return !(cx + r < RectX || RectX + RectWidth < cx - r || cz + r < RectZ || RectZ + RectDepth < cz - r);
}

void ZPlanarProjTexture::AddToRenderQueue() {
  if (!IsVisible() || !IsVisibleInFogOfWar()) return;
  SetInFrustum(true);
  ZGraphObjectBase* parent = GetParent();
  ZASSERT(parent);
  // Cleared ahead of the early exits below, so they leave an empty list; the return for a hidden
  // decal above keeps the previous one.
  Nodes_vp.clear();
  // Only the terrain quadtree has a visible-node list to lay the decal over.
  ZQuadTree* tree = parent != nullptr && parent->GetClassId() == ZGraphObjClassId_Terrain
                        ? dynamic_cast<ZQuadTree*>(parent)
                        : nullptr;
  if (tree == nullptr) return;
  // A rectangle without width or depth would divide the texture coordinates by zero.
  if (RectWidth == 0.0f || RectDepth == 0.0f) return;
  for (ZQuadTreeNode* node : tree->VisibleNodes_vp) {
    if (node == nullptr || node->GetClassId() != ZGraphObjClassId_Terrain) {
      AssertFailed("lst[i]->GetClassId() == ZGraphObjClassId_Terrain", __FILE__, __LINE__,
                   "ZPlanarProjTexture::AddToRenderQueue");
      continue;
    }
    if (NodeMeetsRect(*node)) Nodes_vp.push_back(node);
  }
  if (RenderFrontEnd_p == nullptr) return;
  for (ZQuadTreeNode* node : Nodes_vp)
    for (int k = 0; k < node->GetNumberOfSubs(); ++k) RenderFrontEnd_p->Submit(GetPriority(), node, Material_p, k);
}

void ZPlanarProjTexture::Update() {}

void ZPlanarProjTexture::Render(int, int) {}

void ZPlanarProjTexture::SetTexture(const ZString& name) {
  ZString materialName("Proj_Texture_");
  materialName.append(name.c_str());
  ZMaterial* material = new ZMaterial(materialName.c_str());
  ZShaderPass* pass = material->AddPass();
  pass->AddTexture(name.c_str());
  pass->BlendFunc = 2;
  pass->DepthMask = false;
  // The rectangle may still be empty here: AddToRenderQueue queues nothing until it has width and
  // depth, and a later SetRect updates this pass.
  pass->SetTCGenPlanar(RectX, RectZ, RectWidth, RectDepth);
  // The old material is released last, out of the slot: its DestMaterial may set a texture again.
  ZMaterial* old = Material_p;
  Material_p = material;
  if (old != nullptr) old->Release();
}

void ZPlanarProjTexture::SetRect(float x, float z, float width, float depth) {
  RectX = x;
  RectZ = z;
  RectWidth = width;
  RectDepth = depth;
  if (ZShaderPass* pass = FirstPass(Material_p)) pass->SetTCGenPlanar(x, z, width, depth);
}

void ZPlanarProjTexture::SetColor(float r, float g, float b, float a) {
  ZASSERT(Material_p);
  Color[0] = r;
  Color[1] = g;
  Color[2] = b;
  Color[3] = a;
  ZShaderPass* pass = FirstPass(Material_p);
  if (pass == nullptr) return;
  // Once a range is set, colours keep going through the height band, since no method here clears
  // Range_b.
  if (Range_b)
    pass->SetColorGenHeightBand(r, g, b, a, Low, High, pass->BlendFunc);
  else
    pass->SetColorGenSetRGBA(r, g, b, a);
}

// Reuses the stored colour, so with a material in place SetColor and SetRange can come in either
// order.
void ZPlanarProjTexture::SetRange(float low, float high) {
  Low = low;
  High = high;
  Range_b = true;
  if (ZShaderPass* pass = FirstPass(Material_p))
    pass->SetColorGenHeightBand(Color[0], Color[1], Color[2], Color[3], low, high, pass->BlendFunc);
}
