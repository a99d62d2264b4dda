// The engine's mesh: units, buildings, trees, props and effect models that
// scripts load by name, and that the terrain places on the map. A mesh draws a
// list of sub-meshes, each with its own material, over vertex and index arrays
// kept in render data that the clones of one loaded mesh share until one of
// them changes its vertices (copy on write).
//
// Sub-object mode: a mesh whose file turns it on is a container of alternative
// child meshes; the animator's current frame selects the active child, which
// answers faces and bounds and does the drawing, with the container's
// materials.
//
// Files: the chunk list after the material names (see ZGraphObjectFile.cpp),
// a bounds cache beside the mesh file, vertex-cache order per sub-mesh and the
// face-to-sub-mesh table are made at load. Drawing: ZGraphObjectRender.cpp.
#pragma once

#include "core/ZRay3.h"
#include "render/StaticIB.h"
#include "render/StaticVB.h"
#include "render/ZRefCounted.h"
#include "render/ZVertex.h"
#include "scene/mesh/ZGraphObjectBase.h"
#include "scene/mesh/ZGroupBounds.h"

#include <cstdint>
#include <map>
#include <vector>

class ZChunkFile;
class ZLight;
class ZMaterial;
class ZScene;
class ZShadowMapState;

struct ZSkinInfluence {
  std::vector<std::int32_t> Bones; // indices into the skeleton's bone table
  std::vector<float> Weights;      // one per bone index (the shorter array counts)
};

// One hit of a ray on a mesh's triangle.
struct ZGraphObjectHit {
  class ZGraphObject* Object_p;
  ZVector3 Point;          // world space
  ZMaterial* Material_p;   // of the triangle's sub-mesh, not held; may be null
  float DistanceSqr;       // from the ray's origin, world space
  int Triangle;            // counted over the sub-meshes in order
};

class ZGraphObject : public ZGraphObjectBase {
public:
  // The vertex, index and face data a mesh and its clones share (reference counted).
  class RenderData : public ZRefCounted {
  public:
    RenderData() = default;
    RenderData(const RenderData& other); // the six arrays; no static buffers
    ~RenderData() override;              // frees the static buffers

    StaticVB<ZVertex>* StaticVB_p = nullptr;        // made at the first static draw, freed by InvalidateVB
    StaticIB<unsigned short>* StaticIB_p = nullptr; // all indices, made at the first draw
    std::vector<ZVertex> Vertices_v;
    std::vector<std::uint16_t> Indices_v;           // relative to the owning sub-mesh's first vertex
    std::vector<ZVector3> Normals_v;                // one per vertex (or none)
    std::vector<ZVector3> FaceNormals_v;            // one per triangle (or none)
    std::vector<ZSkinInfluence> SkinRecords_v;      // one per vertex of a skinned mesh, else empty
    std::vector<std::int8_t> FaceTable_v;           // the sub-mesh of each triangle
  };

  struct SubMesh {
    std::int32_t FirstVertex = 0;
    std::int32_t VertexCount = 0;
    std::int32_t FirstIndex = 0;
    std::int32_t IndexCount = 0;
    ZMaterial* Material_p = nullptr; // one reference, or null
  };

  using HitCallback = bool (*)(const ZGraphObjectHit& hit, void* userData); // false stops the walk
  using ShadowCasterMaker = ZGraphObjectBase* (*)(ZScene* scene, ZGraphObject* owner); // a projected-shadow caster (one reference), or null

  static constexpr int MaxSubMeshes = 127;  // the face table holds signed bytes
  static constexpr int MaxNameBytes = 99;   // of a material name in a mesh file
  static constexpr int MaxChildDepth = 8;   // nesting of child meshes in a file
  static constexpr std::uint64_t MaxBoundsCacheBytes = 16u << 20; // largest bounds cache read, and written
  static int MinimumBoxCalls;               // oriented boxes fitted to the vertices so far (the bounds cache saves them)

  explicit ZGraphObject(ZGraphObjectBase* parent = nullptr); // empty: no render data, no sub-meshes; may cast shadows

  // Overrides, in slot order.
  ZPythonObject GetPyObject() override;   // the GraphObject script object, made on first use
  ~ZGraphObject() override;               // render data, scratch buffer, caster, clone source, sub-mesh materials
  ZResource* Clone() override;            // a new mesh sharing the render data; children cloned, bounds copied
  int GetClassId() const override;        // ZGraphObjClassId_GraphObject
  ZSphere3 GetWorldSphere() override;     // the base's with vertices, else the world position with radius 0
  void InvalidateWorldMatrix() override;  // cell lighting out of date (render data without skin), then the base
  void SetPriority(int priority) override; // in sub-object mode also the group children's
  int GetNumberOfSubs() override;         // sub-meshes
  void AddToRenderQueue() override;       // sub-meshes, children, debug entries
  void Update() override;                 // frustum test, animator, base, skeleton, children
  void Render(int cookie, int pass) override; // a sub-mesh or a debug drawing
  void OnTransformChange() override;      // the shadow caster is told
  void UpdateShadowCaster() override;     // makes, updates or drops the caster
  void FlushShadows() override;           // forgets the shadow maps of the frame, then the children
  int GetNumberOfFaces() override;        // triangles (of the active sub-object in sub-object mode)
  bool GetFace(int index, ZVector3* corner0, ZVector3* corner1, ZVector3* corner2, ZVector3* normal) override;
  bool GetWorldFace(int index, ZVector3* corner0, ZVector3* corner1, ZVector3* corner2, ZVector3* normal) override;
  void AddLight(ZLight* light) override;    // the light evaluated at every lit vertex, vertex lighting out of date; then the children
  void RemoveLight(ZLight* light) override; // the light's array dropped; the children; vertex lighting out of date

  // Bounds overrides.
  void UpdateAxisAlignedBox() override; // active sub-object's, the current group's, or the vertices'
  void UpdateOrientedBox() override;    // the current group's or the minimum-volume box of the vertices
  void UpdateSphere() override;         // around the box
  void UpdateCylinder() override;       // the current group's or fitted to the vertices
  ZGroupBounds GetGroupBounds(int group); // the four bounds of group i (child i in sub-object mode; empty otherwise)

  // Files (ZGraphObjectFile.cpp).
  static ZResource* CreateFromChunk(ZChunkFile& stream, std::uint32_t extra); // the creator of chunk 128: a mesh, or null for another chunk or a bad file
  bool Load(ZChunkFile& stream, const std::vector<ZString>& names, int depth = 0); // the chunks from the current one on, then post-processing; false for a bad record
  bool LoadBounds(const char* cachePath); // reads the cache; false when it is missing, short or does not fit the mesh
  void ComputeBounds();                   // what the cache would hold
  bool SaveBounds(const char* cachePath); // writes the cache; false when it could not be written
  static bool GetBoundsCachePath(const ZString& meshPath, ZString& cachePath); // the file name cut at its first '.' + "_bnds.bnd"; false without a '.'

  // Render data.
  RenderData* GetRenderData();             // the render data, made empty when missing
  const RenderData* PeekRenderData() const { return RenderData_p; } // the render data or null
  bool IsRenderDataUnique() const { return RenderDataUnique_b; }
  void MakeUniqueData();                   // a private copy of shared render data
  void InvalidateVB();                     // frees the static vertex buffer (rebuilt at the next static draw)
  int GetNumbefOfVerts();                  // vertices; 0 without render data
  ZVector3 GetVertexPosition(int i);       // (0, 0, 0) outside the vertices
  std::uint32_t GetVertexColor(int i);     // base colour i; 0xFFFFFFFF without base colours
  void SetVertexPosition(int i, const ZVector3& position); // copy on write, static buffer freed, bounds out of date
  void SetVertexColorPacked(int i, std::uint32_t colour);  // base and vertex colour, vertex lighting out of date
  void SetVertexColor(int i, float r, float g, float b, float a); // each channel x 255, truncated to 8 bits
  ZVertex* GetScratchBuffer();             // 16-byte aligned copy of the vertices (capacity a multiple of 4), made on demand
  const ZVertex* PeekScratchBuffer() const { return ScratchBuffer_p; }
  std::vector<ZVector3>& GetDeformedNormals() { return DeformedNormals_v; } // per-vertex normals of the skin; empty unless skinned

  // Skeleton (the root bone, ZBone).
  class ZBone* GetRootBone() const;        // the skeleton's root, or null
  bool IsSkinned() const;                  // skin records and a skeleton with keyframes
  bool ApplySkin();                        // the skeleton's modifiers applied; true when the skin had changed

  // Sub-meshes and materials.
  const std::vector<SubMesh>& GetSubMeshes() const { return SubMeshes_v; }
  void SetMeshMaterial(int i, ZMaterial* material); // one reference on the new one, the old one released; a dying material is refused
  ZMaterial* GetMeshMaterial(int i);                // null outside the sub-meshes
  ZMaterial* SetMaterial(const ZString& oldName, const ZString& newName); // the first sub-mesh of that material gets the loaded new one; null when none matched
  ZMaterial* SetMaterialPtr(const ZString& name, ZMaterial* material);    // the first sub-mesh of that material gets the given one; null when none matched
  ZMaterial* GetMaterialByName(const ZString& name);                      // the first sub-mesh material of that name, or null
  ZMaterial* GetDrawMaterial(int i);      // the material sub-mesh i draws with (the parent's when it uses its parent's)
  bool FaceHasMaterialPasses(int triangle); // the triangle's sub-mesh material has a pass

  // Sub-objects.
  bool IsSubObjectMode() const { return SubObjectMode_b; }
  ZGraphObject* GetActiveSubObject();  // the child of the animator's current frame (child 0 when out of range); null outside sub-object mode
  bool IsValidSubObjectIndex(int i);   // sub-object mode, an animator, 0 <= i < group count

  // Faces and picking.
  bool GetSubMeshFace(int subMesh, int triangle, ZVector3* corner0, ZVector3* corner1, ZVector3* corner2, ZVector3* normal); // triangle of the sub-mesh, object space
  void IntersectRay(const ZRay3& ray, HitCallback callback, void* userData); // ray in object space; hits nearer than 1.0 are left out

  // Drawing (ZGraphObjectRender.cpp).
  void RenderSubMesh(int subMesh, int pass); // pass 1000 is the shadow pass
  void RenderShadowPass(int subMesh);        // the sub-mesh in the shadow colour
  void AddShadowMap(ZShadowMapState* map);   // a shadow map falling on the object this frame
  const std::vector<ZShadowMapState*>& GetShadowMaps() const { return ShadowMaps_vp; }
  bool MayCastShadows() const { return MayCastShadows_b; }
  bool ReceivesShadows() const { return ReceivesShadows_b; }
  void SetReceivesShadows(bool on) { ReceivesShadows_b = on; } // the loader sets it when a sub-mesh material receives
  ZGraphObjectBase* GetShadowCaster() const { return ShadowCaster_p; }
  static void SetShadowCasterMaker(ShadowCasterMaker maker); // replaces the shadow maps' own maker (null: back to it)
  static ShadowCasterMaker GetShadowCasterMaker();            // the one set, null for the shadow maps' own (the scene makes the caster)

  // Per-vertex lighting (ZGraphObjectLighting.cpp). Lit are the vertices of the
  // sub-meshes whose own material receives lighting.
  using LightMap = std::map<ZLight*, std::vector<std::int32_t>>; // per light a packed signed value per vertex; null: the light grid
  bool UpdateCellLighting(const ZVertex* positions); // the light grid sampled at the vertices in world space; false when a point or normal is not finite
  void CombineLighting(ZVertex* target);  // base colour x 2 x the summed light values / 255 into the lit vertices' colours (alpha kept)
  void RelightVertices();                 // into the render data's vertices; clears 0x1000
  void RelightScratch();                  // into the scratch buffer; clears 0x2000
  void RelightStaticBuffer();             // into the static vertex buffer; clears 0x4000
  const LightMap& GetLightMap() const { return LightArrays; }

private:
  friend class ZGraphObjectLoader;
  void PutMaterial(std::size_t i, ZMaterial* material); // sub-mesh i takes the material (its reference given), then the one it had is released
  void ReleaseSubMeshMaterials();                     // every sub-mesh material released and cleared
  void CopyBoundsToReference();                       // the four bounds, refreshed, into the reference set
  const char* LoadRecord(ZChunkFile& stream, const std::vector<ZString>& names, int depth); // Load without the report: null, or why the record is bad
  void PostProcess(ZChunkFile& stream);               // sub-objects, bounds cache, vertex-cache order, face table
  void ReorderForVertexCache();
  void BuildFaceTable();
  bool FaceOf(const SubMesh& subMesh, int firstIndex, ZVector3* c0, ZVector3* c1, ZVector3* c2, ZVector3* normal); // the triangle at firstIndex
  void GatherPositions(std::vector<ZVector3>& points); // the scratch buffer's positions when it exists, else the vertices'
  void DrawNormals();
  bool IsOccludable();                             // may queue its box for occlusion culling: plain vertices, every material opaque
  void WorldBox(float minimum[3], float maximum[3]); // the vertices' box in world space
  void DrawBounds();
  void DrawShadowReceiver();
  ZGroupBounds SkinnedGroupBounds(int frame); // the bounds of the skin posed at the frame (the pose then restored)

  int SubObjectValue;
  bool SubObjectMode_b;
  ZGraphObject* CloneSource_p;
  bool UsesParentMaterials_b;
  bool MayCastShadows_b;
  bool ReceivesShadows_b;
  ZGraphObjectBase* ShadowCaster_p;
  std::vector<ZShadowMapState*> ShadowMaps_vp; // the shadow maps of this frame (they outlive the frame's drawing)
  bool RenderDataUnique_b;
  RenderData* RenderData_p;
  std::vector<SubMesh> SubMeshes_v;
  ZVertex* ScratchBuffer_p;
  std::uint32_t ScratchCapacity;
  std::vector<std::uint32_t> BaseColors_v;
  std::vector<ZVector3> DeformedNormals_v;
  bool SkeletonChanged_b;
  LightMap LightArrays;
};
