// One shader pass of a material: the fixed-function state it is drawn with
// (blend mode, culling, depth and alpha tests, depth writes), its textures (more
// than one form a flip-book running on real time), the texture-matrix modifiers
// the back end applies in order, at most one texture-coordinate generator, at
// most one colour generator and the per-vertex texture modifiers. Generators and
// modifiers are shared by reference count with copies of the pass.
//
// A resource (class id 8) owned by its material; never handed out by the
// resource table. Its script object (ShaderPass) is made through a maker that
// the script type installs.
#pragma once

#include "core/ZResource.h"
#include "render/ZTextureSlot.h"

#include <vector>

class ZColorGen;
class ZMaterial;
class ZMatrix4;
class ZShadowMap;
class ZTCGen;
class ZTCGenPlanar;
class ZTCMod;
class ZTCModScale;
class ZTexture;
class ZVertexDeformer;
struct ZVertex;

class ZShaderPass : public ZResource {
public:
  using ScriptObjectMaker =
      PyObject* (*)(ZShaderPass* pass); // a new script object bound to the pass (holding one reference on it), or null

  ZShaderPass();                          // not to be used: a pass always belongs to a material (assertion); no owner
  explicit ZShaderPass(ZMaterial* owner); // the default settings, owned by the material
  ZShaderPass(
      const ZShaderPass& other); // every setting, the owner and the slots copied; generators and modifiers shared
  ZShaderPass& operator=(const ZShaderPass&) = delete;

  // Virtual operations, in the resource interface's order.
  ZPythonObject GetPyObject() override; // the ShaderPass script object, made on first use through the installed maker
  ~ZShaderPass() override;              // releases modifiers, generators and texture slots
  ZResource* Clone() override;          // null: passes are never shared through the resource table
  int GetClassId() const override;      // ZGraphObjClassId_ShaderPass

  // Textures.
  void AddTexture(const char* name); // appends a slot for the named texture from the resource table; a missing one is
                                     // reported and leaves an empty slot
  void AddTextureObject(ZTexture* texture); // appends a slot holding a new reference to the texture, named after it
  void SetTexture(int index,
                  ZTexture* texture); // replaces the texture of a slot (assertions for a bad index or a null texture)
  void ResetTextures();               // removes every slot
  void ResetTCMods();                 // releases every texture-matrix modifier

  // Generators; each setter replaces the previous generator of its kind.
  void SetTCGenEnvironment();
  ZTCGenPlanar* SetTCGenPlanar(float p0, float p1, float p2, float p3); // the new generator (owned by the pass)
  void SetTCGenShadowMap(ZShadowMap* shadowMap);
  void SetColorGenCopyAlphaToRGB(); // every colour-generator setter clears the owner's RecieveLighting
  void SetColorGenSetRGBA(float r, float g, float b, float a);
  void SetColorGenSetRGB(float r, float g, float b);
  void SetColorGenNoise(float r, float g, float b, float a);
  void SetColorGenIntensityNoise(float intensity, float alpha);
  void SetColorGenHeightBand(float r, float g, float b, float a, float low, float high, int mode);

  // Modifiers, appended in order.
  void AddTCModShift(float du, float dv);
  ZTCModScale* AddTCModScale(float su, float sv); // the new modifier (owned by the pass)
  void AddTCModScroll(float speedU, float speedV);
  void AddTCModRotate(float degreesPerSecond);
  void AddTCModRotateOnce(float degrees);
  void AddTCModTurb(float base, float amplitude, float phase, float frequency); // a per-vertex modifier

  bool NeedsVertexProcessing()
      const; // a generator other than the shadow map's, a colour generator, glow or a per-vertex modifier
  void ProcessVertices(const ZMatrix4& world, ZVertex* vertices, const float* normals,
                       int count) const; // generator, colour generator, then every per-vertex modifier

  static void SetScriptObjectMaker(ScriptObjectMaker maker); // installed by the ShaderPass script type (null: none)
  static constexpr float DegreesToRadians = 0.017453272f;    // the engine's conversion factor

  // Fields.
  bool VertexLight; // kept for scripts; nothing draws with it
  int BlendFunc;    // blend mode: 0 off, 1 to 8 blend functions, 6 alpha blending
  bool CullFace;    // back faces culled
  int CullMode;     // front-face winding: 0 counter-clockwise, otherwise clockwise
  int DepthFunc;    // ZCmp
  bool AlphaTest;
  int AlphaFunc; // ZCmp
  float AlphaRef;
  bool DepthMask;      // depth writes
  bool Glow;           // each vertex drawn as a camera-facing quad
  float GlowSize;      // half the edge of a glow quad, in view-space units
  float AnimationRate; // texture frames per second
  std::vector<ZTextureSlot> Textures_v;
  std::vector<ZTCMod*> TCMods_vp;              // one reference each
  ZTCGen* TCGen_p;                             // one reference, or null
  ZColorGen* ColorGen_p;                       // one reference, or null
  std::vector<ZVertexDeformer*> VertexMods_vp; // one reference each
  ZMaterial* OwnerMaterial_p;                  // not held; null once the material has let the pass go

private:
  void ReplaceTCGen(ZTCGen* generator);       // takes over the creator's reference, releases the previous generator
  void ReplaceColorGen(ZColorGen* generator); // the same for the colour generator, clearing the owner's RecieveLighting
};
