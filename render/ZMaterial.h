// A material: the ordered shader passes geometry is drawn with, the vertex
// deformers applied before any pass, the priority of its bucket in the render
// queue and the flags the shadow and lighting code read.
//
// A named, reference-counted resource (class id 7) under the key "mtl_" + name.
// Its passes come from the material script module of the same name, whose
// InitMaterial(Mtl) builds them through the material's script object; a name
// without such a module gets one pass showing the texture of that name. Every
// user of a name shares one material (Clone adds a reference); Duplicate makes
// a private copy. The script object (Material) is made through a maker that the
// script type installs.
#pragma once

#include "core/ZResource.h"

#include <cstdint>
#include <vector>

class ZMatrix4;
class ZRenderable;
class ZShaderPass;
class ZTexture;
class ZVertexDeformer;
class ZVertexStreamSource;
struct ZVertex;

class ZMaterial : public ZResource {
public:
  using ScriptObjectMaker = PyObject* (*)(ZMaterial* material); // a new script object bound to the material (holding
                                                                // one reference on it), or null

  ZMaterial();                          // no passes, no name, not loaded
  explicit ZMaterial(const char* name); // the same with the material's own name
  ZMaterial(const ZMaterial&) = delete;
  ZMaterial& operator=(const ZMaterial&) = delete;

  // Virtual operations, in the resource interface's order.
  ZPythonObject GetPyObject() override; // the Material script object, made on first use through the installed maker
  ~ZMaterial() override; // leaves the render queue, runs the module's DestMaterial, releases passes, deformers and
                         // shadow texture
  ZResource* Clone() override;     // one more reference; the same material
  int GetClassId() const override; // ZGraphObjClassId_Material

  static ZResource*
  Create(std::uint32_t extra); // the resource table's creator of the kind "material": a new empty material
  void
  Load(const char* name); // the material of that name from its script module, or the one-texture pass; sets Loaded_b first, so that it loads once
  static ZMaterial* LoadShared(const ZString& name); // the shared material "mtl_" + name of the active resource table, loaded on first use; null without one
  ZMaterial* Duplicate() const; // a private deep copy (one reference, the caller's); generators and deformers shared
  ZShaderPass* AddPass();       // appends a new pass owned by the material, returns it
  void AddVertexDeformerWave_Sin(float base, float amplitude, float phase, float frequency,
                                 const float* direction); // appends a sine-wave deformer
  void DeformVertices(const ZMatrix4& world, ZVertex* vertices, const float* normals, int count, int batch,
                      ZVertexStreamSource* source) const; // every deformer in order
  void RenderPass(int pass, ZRenderable* object, int primitiveType, const ZVertex* vertices, const float* normals,
                  int vertexCount, int firstIndex, int primitiveCount)
      const; // draws the vertices with the state already set for the pass; 1000 is the shadow pass
  void ChangeName(const char* newName); // moves the resource-table entry to "mtl_" + the new name; the own name stays

  static void SetScriptObjectMaker(ScriptObjectMaker maker);      // installed by the Material script type (null: none)
  bool IsDying() const { return Dying_b; } // its last reference went: it is being destroyed (its DestMaterial may be running)
  static bool CanAttach(const ZMaterial* material) {
    return material == nullptr || (!material->Dying_b && !material->IsDead());
  } // false for a dying material or one whose freeing waits, which no holder may take a reference on
  static const char* ModuleFolder() { return "data/materials/"; } // where material script modules normally live

  // Fields.
  int Passability;                            // from the module; 0 without one
  std::vector<ZShaderPass*> Passes_vp;        // one reference each
  std::vector<ZVertexDeformer*> Deformers_vp; // one reference each
  bool Loaded_b;                              // Load has begun (a load in progress counts: it runs once)
  int Priority; // order of the material's bucket in a render-queue group, smaller first
  bool CastShadows;
  bool RecieveShadows;
  bool ShadowAlphaTest;
  int ShadowAlphaFunc; // ZCmp
  float ShadowAlphaRef;
  ZTexture* ShadowTexture; // one reference, or null
  bool RecieveLighting;    // cleared by setting a colour generator on a pass

private:
  bool Dying_b = false; // set when the destruction begins
  void RenderShadowPass(int primitiveType, const ZVertex* vertices, int vertexCount, int firstIndex,
                        int primitiveCount) const;
  void RenderGlowPass(const ZShaderPass& pass, const ZVertex* vertices, const float* normals, int vertexCount) const;
};
