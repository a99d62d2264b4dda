/*
 * Keeps the state of one material pass: blend, depth and alpha settings, texture slots, and the
 * generators and modifiers that rewrite texture coordinates and colours. Setup methods build these
 * parts and store them here. NeedsVertexProcessing then tells whether the vertices must be worked
 * on by the CPU, and ProcessVertices runs the stored parts over them in a fixed order. Generators
 * and modifiers are reference counted, and the pass holds one reference to each; the owning
 * material is a plain pointer that is never released here.
 */
#include "render/ZShaderPass.h"

#include "core/ShowErrorBox.h"
#include "core/ZAssert.h"
#include "core/ZMatrix4.h"
#include "core/ZResourceTable.h"
#include "platform/WhMessageBox.h"
#include "render/ZColorGenCopyAlphaToRGB.h"
#include "render/ZColorGenHeightBand.h"
#include "render/ZColorGenIntensityNoise.h"
#include "render/ZColorGenNoise.h"
#include "render/ZColorGenSetRGB.h"
#include "render/ZColorGenSetRGBA.h"
#include "render/ZMaterial.h"
#include "render/ZTCGenEnvironment.h"
#include "render/ZTCGenPlanar.h"
#include "render/ZTCGenShadowMap.h"
#include "render/ZTCModRotate.h"
#include "render/ZTCModRotateOnce.h"
#include "render/ZTCModScale.h"
#include "render/ZTCModScroll.h"
#include "render/ZTCModShift.h"
#include "render/ZTCModTurb.h"
#include "render/ZTexture.h"

namespace {

ZShaderPass::ScriptObjectMaker g_Maker = nullptr;

// The leak report names a pass after its first texture slot.
ZString LeakName(const ZResource& resource) {
  // The cast relies on this function being registered under the shader pass class id alone.
  const ZShaderPass& pass = static_cast<const ZShaderPass&>(resource);
  if (pass.Textures_v.empty()) return ZString("<none>");
  return pass.Textures_v.front().Name;
}

void InstallLeakName() {
  // The static initialiser runs once per process, so every constructor may call this and only the
  // first call registers the function.
  static const bool installed = [] {
    ZResource::SetLeakNameFunction(ZGraphObjClassId_ShaderPass, &LeakName);
    return true;
  }();
  (void)installed;
}

} // namespace

// Asserts because a pass is meant to be made with its owning material; this form leaves the owner
// null, which ReplaceColorGen allows for.
ZShaderPass::ZShaderPass()
    : VertexLight(false), BlendFunc(0), CullFace(true), CullMode(0), DepthFunc(3), AlphaTest(false), AlphaFunc(6),
      AlphaRef(0.5f), DepthMask(true), Glow(false), GlowSize(0.0f), AnimationRate(15.0f), TCGen_p(nullptr),
      ColorGen_p(nullptr), OwnerMaterial_p(nullptr) {
  ZASSERT(false);
  InstallLeakName();
}

// The defaults 3 and 6 match ZCmp_LessEqual and ZCmp_GreaterEqual. AlphaRef has no say while
// AlphaTest is off.
ZShaderPass::ZShaderPass(ZMaterial* owner)
    : VertexLight(false), BlendFunc(0), CullFace(true), CullMode(0), DepthFunc(3), AlphaTest(false), AlphaFunc(6),
      AlphaRef(0.5f), DepthMask(true), Glow(false), GlowSize(0.0f), AnimationRate(15.0f), TCGen_p(nullptr),
      ColorGen_p(nullptr), OwnerMaterial_p(owner) {
  InstallLeakName();
}

// The copy shares the generators and modifiers rather than duplicating them, so changing one
// through either pass shows in both. The base is built afresh, not copied from the other pass, and
// only Name is carried over. The owner stays the same material.
ZShaderPass::ZShaderPass(const ZShaderPass& other)
    : ZResource(), VertexLight(other.VertexLight), BlendFunc(other.BlendFunc), CullFace(other.CullFace),
      CullMode(other.CullMode), DepthFunc(other.DepthFunc), AlphaTest(other.AlphaTest), AlphaFunc(other.AlphaFunc),
      AlphaRef(other.AlphaRef), DepthMask(other.DepthMask), Glow(other.Glow), GlowSize(other.GlowSize),
      AnimationRate(other.AnimationRate), Textures_v(other.Textures_v), TCMods_vp(other.TCMods_vp),
      TCGen_p(other.TCGen_p), ColorGen_p(other.ColorGen_p), VertexMods_vp(other.VertexMods_vp),
      OwnerMaterial_p(other.OwnerMaterial_p) {
  Name = other.Name;
  // Each shared object needs a reference for this pass, since both destructors will release it.
  for (ZTCMod* m : TCMods_vp)
    m->AddRef();
  if (TCGen_p != nullptr) TCGen_p->AddRef();
  if (ColorGen_p != nullptr) ColorGen_p->AddRef();
  for (ZVertexDeformer* m : VertexMods_vp)
    m->AddRef();
}

ZShaderPass::~ZShaderPass() {
  ResetTCMods();
  if (TCGen_p != nullptr) TCGen_p->Release();
  TCGen_p = nullptr;
  if (ColorGen_p != nullptr) ColorGen_p->Release();
  ColorGen_p = nullptr;
  for (ZVertexDeformer* m : VertexMods_vp)
    m->Release();
  VertexMods_vp.clear();
  Textures_v.clear();
}

ZPythonObject ZShaderPass::GetPyObject() {
  if (HasScriptObject()) return ScriptObject;
  // Until a maker is installed the base class supplies the object; afterwards the first call makes
  // and binds one, and later calls return that.
  if (g_Maker == nullptr) return ZResource::GetPyObject();
  return BindScriptObject(g_Maker(this));
}

ZResource* ZShaderPass::Clone() { return nullptr; }

int ZShaderPass::GetClassId() const { return ZGraphObjClassId_ShaderPass; }

void ZShaderPass::SetScriptObjectMaker(ScriptObjectMaker maker) { g_Maker = maker; }

void ZShaderPass::AddTexture(const char* name) {
  ZTextureSlot f(ZString(name), nullptr);
  ZResourceTable* table = ZResourceTable::GetActive();
  ZResource* found = table != nullptr && name != nullptr ? table->LoadResource(name, true, "texture") : nullptr;
  if (found != nullptr && found->GetClassId() == ZGraphObjClassId_Texture) {
    // The slot takes over the reference that the load returned, so there is no AddRef; the branch
    // below must give it back instead.
    f.Texture_p = static_cast<ZTexture*>(found);
  } else if (found != nullptr) {
    found->Release(); // something else is filed under that key
  }
  if (f.Texture_p == nullptr) {
    ZString text("Texture not found: \"");
    text.append(name != nullptr ? name : "");
    text.append("\"");
    ShowErrorBox(text.c_str(), MB_OK);
    ZASSERT(f.Texture_p);
  }
  // The slot is kept even without a texture: the back end binds no texture for it.
  Textures_v.push_back(std::move(f));
}

void ZShaderPass::AddTextureObject(ZTexture* texture) {
  ZTextureSlot slot;
  slot.SetTexture(texture);
  Textures_v.push_back(std::move(slot));
}

void ZShaderPass::SetTexture(int index, ZTexture* tex) {
  ZASSERT(index < static_cast<int>(Textures_v.size()));
  ZASSERT(tex);
  // Asserts may be compiled out, so a bad index or a null texture is also refused here and the
  // slot stays unchanged.
  if (index < 0 || index >= static_cast<int>(Textures_v.size()) || tex == nullptr) return;
  Textures_v[static_cast<std::size_t>(index)].SetTexture(tex);
}

void ZShaderPass::ResetTextures() { Textures_v.clear(); }

void ZShaderPass::ResetTCMods() {
  for (ZTCMod* m : TCMods_vp)
    m->Release();
  TCMods_vp.clear();
}

// Takes over the caller's reference without an AddRef. The old generator is released first, so
// never pass in the one already held unless the caller has a reference to spare.
void ZShaderPass::ReplaceTCGen(ZTCGen* generator) {
  if (TCGen_p != nullptr) TCGen_p->Release();
  TCGen_p = generator;
}

void ZShaderPass::ReplaceColorGen(ZColorGen* generator) {
  // Any colour generator turns lighting off for the whole owning material, not just this pass, and
  // nothing in this class turns it back on.
  if (OwnerMaterial_p != nullptr) OwnerMaterial_p->RecieveLighting = false;
  if (ColorGen_p != nullptr) ColorGen_p->Release();
  ColorGen_p = generator;
}

void ZShaderPass::SetTCGenEnvironment() { ReplaceTCGen(new ZTCGenEnvironment()); }

// The returned pointer carries no reference of its own: it is good only while a pass still holds
// the generator.
ZTCGenPlanar* ZShaderPass::SetTCGenPlanar(float p0, float p1, float p2, float p3) {
  ZTCGenPlanar* generator = new ZTCGenPlanar(p0, p1, p2, p3);
  ReplaceTCGen(generator);
  return generator;
}

void ZShaderPass::SetTCGenShadowMap(ZShadowMap* shadowMap) { ReplaceTCGen(new ZTCGenShadowMap(shadowMap)); }

void ZShaderPass::SetColorGenCopyAlphaToRGB() { ReplaceColorGen(new ZColorGenCopyAlphaToRGB()); }

void ZShaderPass::SetColorGenSetRGBA(float r, float g, float b, float a) {
  ReplaceColorGen(new ZColorGenSetRGBA(r, g, b, a));
}

void ZShaderPass::SetColorGenSetRGB(float r, float g, float b) { ReplaceColorGen(new ZColorGenSetRGB(r, g, b)); }

void ZShaderPass::SetColorGenNoise(float r, float g, float b, float a) {
  ReplaceColorGen(new ZColorGenNoise(r, g, b, a));
}

void ZShaderPass::SetColorGenIntensityNoise(float intensity, float alpha) {
  ReplaceColorGen(new ZColorGenIntensityNoise(intensity, alpha));
}

void ZShaderPass::SetColorGenHeightBand(float r, float g, float b, float a, float low, float high, int mode) {
  ReplaceColorGen(new ZColorGenHeightBand(r, g, b, a, low, high, mode));
}

void ZShaderPass::AddTCModShift(float du, float dv) { TCMods_vp.push_back(new ZTCModShift(du, dv)); }

ZTCModScale* ZShaderPass::AddTCModScale(float su, float sv) {
  ZTCModScale* modifier = new ZTCModScale(su, sv);
  TCMods_vp.push_back(modifier);
  return modifier;
}

void ZShaderPass::AddTCModScroll(float speedU, float speedV) { TCMods_vp.push_back(new ZTCModScroll(speedU, speedV)); }

void ZShaderPass::AddTCModRotate(float degreesPerSecond) {
  // The modifier works in radians: 90 degrees per second is passed on as about 1.571.
  TCMods_vp.push_back(new ZTCModRotate(degreesPerSecond * DegreesToRadians));
}

void ZShaderPass::AddTCModRotateOnce(float degrees) {
  TCMods_vp.push_back(new ZTCModRotateOnce(degrees * DegreesToRadians));
}

void ZShaderPass::AddTCModTurb(float base, float amplitude, float phase, float frequency) {
  // Stored with the vertex deformers, not the other coordinate modifiers, so ResetTCMods leaves it
  // in place and its presence makes NeedsVertexProcessing return true.
  VertexMods_vp.push_back(new ZTCModTurb(base, amplitude, phase, frequency));
}

bool ZShaderPass::NeedsVertexProcessing() const {
  // A shadow map generator alone does not call for vertex work, nor do the entries of TCMods_vp: a
  // pass with just a shadow map and a scroll returns false.
  if (TCGen_p != nullptr && TCGen_p->GetType() != ZTCGen::SHADOWMAP) return true;
  return ColorGen_p != nullptr || Glow || !VertexMods_vp.empty();
}

void ZShaderPass::ProcessVertices(const ZMatrix4& world, ZVertex* vertices, const float* normals, int count) const {
  if (vertices == nullptr || count <= 0) return;
  // Generators come before deformers, so a turbulence modifier disturbs the generated coordinates;
  // in the other order a generator could overwrite its result.
  if (TCGen_p != nullptr) TCGen_p->ProcessVertices(world, vertices, normals, count);
  if (ColorGen_p != nullptr) ColorGen_p->ProcessVertices(world, vertices, normals, count);
  for (const ZVertexDeformer* m : VertexMods_vp)
    m->ProcessVertices(world, vertices, normals, count, 0, nullptr);
}
