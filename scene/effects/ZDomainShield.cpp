/*
 * Turns a centre, a radius, two axis vectors and a subdivision level into a dome mesh and draws it
 * with a material. Setters store values, Build computes the arrays from them and uploads the
 * indices, and queueing and drawing work from what Build left. Vertices and normals stay in system
 * memory and reach the material's passes as pointers, while the indices are drawn from the static
 * buffer.
 */
#include "scene/effects/ZDomainShield.h"

#include "core/ZMathConstants.h"
#include "core/ZMatrix4.h"
#include "render/ZMaterial.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZRenderTypes.h"
#include "scene/base/ZScriptFactory.h"

#include <algorithm>
#include <cstring>

// Build makes n vertices in each of n / 2 + 1 rings, which at level 172 is 172 * 87 = 14964.
static_assert(ZDomainShield::MaxSubdivLevel * (ZDomainShield::MaxSubdivLevel / 2 + 1) <=
                  static_cast<int>(ZRenderFrontEnd::RingVertexCount),
              "the finest dome fits the front end's vertex ring");

ZDomainShield::ZDomainShield()
    : Center(0.0f, 0.0f, 0.0f), Radius(100.0f), UpVector(0.0f, 1.0f, 0.0f), RightVector(1.0f, 0.0f, 0.0f),
      Material_p(nullptr), SubdivLevel(DefaultSubdivLevel), IB_p(nullptr) {}

ZPythonObject ZDomainShield::GetPyObject() {
  if (HasScriptObject()) return ScriptObject;
  return BindScriptObject(ZScriptFactory<ZDomainShield>::New(this));
}

ZDomainShield::~ZDomainShield() {
  FreeIndexBuffer();
  if (Material_p != nullptr) Material_p->Release();
  Material_p = nullptr;
}

ZResource* ZDomainShield::Clone() {
  AddRef();
  return this;
}

int ZDomainShield::GetNumberOfSubs() { return 1; }

void ZDomainShield::AddToRenderQueue() {
  // Build creates the IB_p object without looking at its buffer, so the pointer and the buffer are
  // tested separately.
  if (RenderFrontEnd_p == nullptr || Material_p == nullptr || IB_p == nullptr || IB_p->GetBuffer() == nullptr) return;
  RenderFrontEnd_p->Submit(GetPriority(), this, Material_p, 0);
}

void ZDomainShield::Update() {}

void ZDomainShield::Render(int, int) {
  ZRenderBackEnd* render = RenderBackEnd_p;
  if (render == nullptr || Material_p == nullptr || IB_p == nullptr || IB_p->GetBuffer() == nullptr) return;
  static_assert(sizeof(ZVector3) == 3 * sizeof(float), "normals are passed as packed floats");
  render->SetIndexBuffer(IB_p->GetBuffer());
  // The counts come from the built arrays, not from SubdivLevel, which may have changed since
  // Build. Level 20 gives 220 vertices and 1200 indices, so 400 triangles.
  const int vertexCount = static_cast<int>(Vertices_v.size());
  const int triangles = static_cast<int>(Indices_v.size() / 3);
  // Every pass at every call: the queue calls once per pass, so k passes draw k x k times.
  for (std::size_t pass = 0; pass < Material_p->Passes_vp.size(); ++pass)
    Material_p->RenderPass(static_cast<int>(pass), this, ZPrim_TriangleList, Vertices_v.data(),
                           Normals_v.empty() ? nullptr : &Normals_v[0].x,
                           vertexCount, 0, triangles);
}

void ZDomainShield::SetSubdivLevel(int level) { SubdivLevel = std::clamp(level, MinSubdivLevel, MaxSubdivLevel); }

int ZDomainShield::LevelFromScript(double value) {
  // Both limits are tested before the cast, because converting a double outside int's range is
  // undefined. 20.9 becomes 20.
  if (!(value >= MinSubdivLevel)) return MinSubdivLevel; // NaN too
  if (value >= MaxSubdivLevel) return MaxSubdivLevel;
  return static_cast<int>(value);
}

void ZDomainShield::SetMaterial(ZMaterial* material) {
  if (!ZMaterial::CanAttach(material)) return;
  // The new reference is taken before the old one is dropped, so setting the same material again
  // cannot destroy it in between.
  if (material != nullptr) material->AddRef();
  // Out of the slot before its release, whose DestMaterial may set the material again.
  ZMaterial* old = Material_p;
  Material_p = material;
  if (old != nullptr) old->Release();
}

void ZDomainShield::FreeIndexBuffer() {
  delete IB_p; // unlocks and releases its buffer
  IB_p = nullptr;
}

void ZDomainShield::Build() {
  Vertices_v.clear();
  Normals_v.clear();
  Indices_v.clear();
  FreeIndexBuffer();

  const int n = SubdivLevel;
  const int h = n / 2;
  const ZVector3& c = Center;
  const float r = Radius;
  const ZVector3& u = UpVector;
  const ZVector3& x = RightVector;
  Vertices_v.reserve(static_cast<std::size_t>(n * (h + 1)));
  Normals_v.reserve(static_cast<std::size_t>(n * (h + 1)));

  // The default vectors and radius give (0, 0, 100). The dome has radius r when the right and up
  // vectors are perpendicular and of unit length; nothing here normalises them.
  const ZVector3 forward = RightVector.Cross(UpVector) * r;
  const ZVector3 far = u * (10.0f * r); // taken from the world's origin, not from the centre
  for (int i = 0; i <= h; ++i) {
    ZMatrix4 ring;
    ring.SetRotationAxis(x, static_cast<float>(i) / static_cast<float>(h) * ZPi);
    const ZVector3 onRing = ZMatrix4::TransformVector(forward, ring);
    for (int j = 0; j < n; ++j) {
      ZMatrix4 segment;
      segment.SetRotationAxis(u, static_cast<float>(j) / static_cast<float>(n) * ZTwoPi);
      const ZVector3 p = ZMatrix4::TransformVector(onRing, segment);
      const ZVector3 q = c + p;
      const ZVector3 pn = p.GetNormalized();
      const ZVector3 wn = (q - far).GetNormalized();
      // The coordinates add the outward normal to the direction from the far point and map the sum
      // from -2..2 to -0.5..1.5. With the default settings the pole has pn = (0, 1, 0) and wn =
      // (0, -1, 0), which gives (0.5, 0.5).
      Vertices_v.push_back(ZVertex{q.x, q.y, q.z, 0xffffffffu, (pn.x + wn.x + 1.0f) / 2.0f, (pn.z + wn.z + 1.0f) / 2.0f,
                                   0.0f, 0.0f});
      Normals_v.push_back(pn);
    }
  }

  Indices_v.reserve(static_cast<std::size_t>(6 * n * h));
  auto v = [n](int i, int j) { return static_cast<std::uint16_t>(i * n + j); };
  for (int i = 0; i < h; ++i) {
    for (int j = 0; j < n; ++j) {
      // A ring stores no duplicate vertex at its seam, so the last segment joins back to the
      // first: with n = 20, j = 19 pairs with k = 0.
      const int k = (j + 1) % n;
      const std::uint16_t band[6] = {v(i, j), v(i, k), v(i + 1, k), v(i + 1, k), v(i + 1, j), v(i, j)};
      Indices_v.insert(Indices_v.end(), band, band + 6);
    }
  }

  const int count = static_cast<int>(Indices_v.size());
  IB_p = new StaticIB<unsigned short>(RenderBackEnd_p, count);
  int first = 0;
  if (unsigned short* out = IB_p->Lock(count, first)) {
    std::memcpy(out, Indices_v.data(), Indices_v.size() * sizeof(std::uint16_t));
    IB_p->Unlock();
  }
}
