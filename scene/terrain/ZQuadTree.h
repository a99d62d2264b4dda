// The terrain quadtree: the terrain of a scene and its spatial index of placed
// objects. The terrain geometry is one shared vertex array and one shared
// 16-bit index array; a tree of ZQuadTreeNode cuts it into boxes, each with its
// geometry batches and its filed objects in ten layers. A second, plain list
// (the tree's own children) holds objects that are not filed spatially and do
// their own culling.
//
// Each frame the tree updates both, walks the camera frustum over the nodes and
// queues the visible batches (order key 10 + layer) and objects, and passes the
// shadow steps on. It is filled from a map file (Load), lit from the map's
// lighting file (LoadLighting), and answers the planes and sphere walks that
// cameras and lights gather their reach with.
#pragma once

#include "core/ZPlane3.h"
#include "core/ZSphere3.h"
#include "core/ZString.h"
#include "core/ZVector3.h"
#include "render/StaticIB.h"
#include "render/ZVertex.h"
#include "scene/base/ZTriangleAdjacency.h"
#include "scene/mesh/ZGraphObjectBase.h"
#include "scene/terrain/ZLightGridCell.h"
#include "scene/terrain/ZObjectGrid.h"
#include "scene/terrain/ZLandIntersection.h"
#include "scene/terrain/ZQuadTreeRayVisit.h"
#include "scene/terrain/ZRayHitMap.h"
#include "scene/terrain/ZQuadTreeWalkOrder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ZChunkFile;
class ZColorMap;
class ZFrustum;
class ZMapLoadHost;
class ZMaterial;
class ZQuadTreeNode;
class ZRenderBuffer;
class ZTexture;

// What a walk reports: a node (no object), or an object filed in it.
struct ZQuadTreeVisit {
  ZQuadTreeNode* Node_p;
  ZGraphObjectBase* Object_p;
};
using ZQuadTreeVisitor = bool (*)(const ZQuadTreeVisit& visit, void* context); // false stops the walk

// The fog of a map, exactly the 36 bytes of its fog chunk.
struct ZQuadTreeFog {
  std::uint32_t Enabled = 0; // 0 off
  std::uint32_t Mode = 0;    // 0 linear, 1 exp, 2 exp2
  float Start = 0.0f;
  float End = 0.0f;
  float Density = 0.0f;
  float Color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

class ZQuadTree : public ZGraphObjectBase {
public:
  static constexpr int LayerCount = 10;
  static constexpr float SpanningExtent = 100000.0f; // half size of the root an insertion into an empty tree makes
  static constexpr int MaxNodeDepth = 32;            // deepest node nesting a map may hold
  static constexpr int LightGridCookie = 1002;       // the light-grid debug drawing

  // The statistics of the last culled render, shown by the console's overlay.
  static int VisibleObjects;
  static int VisibleNodes;
  static int RenderCalls;

  explicit ZQuadTree(ZGraphObjectBase* parent = nullptr); // empty; no root; grid words -1
  ~ZQuadTree() override; // colour maps, grid, root (with its batches and objects), buffers and the plain list let go

  ZResource* Clone() override;                   // the tree itself, one reference added
  int GetClassId() const override;               // ZGraphObjClassId_Terrain
  void SetScene(ZSceneView* scene) override;     // the tree, its plain list and every node with its filed objects
  void SetLocalMatrix(const ZMatrix4& m) override; // the base's, then the root's world matrices out of date
  int GetNumberOfSubs() override;                // 0
  void AddToRenderQueue() override;              // the frustum walk's nodes and objects, then the plain list (everything while render-all is on)
  void Update() override;                        // the root, then the plain list; objects that left their node are filed again after
  void Render(int cookie, int pass) override;    // cookie 1002: the light-grid lines
  void UpdateShadowCaster() override;            // the root's (the plain list casts through its own objects)
  void FlushShadows() override;                  // the root's, then the plain list
  bool IsVisible() const override;               // true

  // Filing.
  void AddChild(ZGraphObjectBase* child) override;    // the base's, into the plain list (and the object grid)
  void RemoveChild(ZGraphObjectBase* child) override; // the base's, out of the plain list (and the object grid)
  void InsertObject(ZGraphObjectBase* object);   // the plain list: the tree's scene, one reference, the tree as parent
  void RemoveObject(ZGraphObjectBase* object);   // out of the plain list (asserts when missing), the reference dropped
  bool InsertGraphObject(ZGraphObjectBase* object, int layer); // filed by its world sphere (a spanning root made first); priority 10 + layer when 0; false for a layer outside 0 to 9
  const std::vector<ZGraphObjectBase*>& GetObjects() const { return Children_vp; } // the plain list
  void RefileLater(ZGraphObjectBase* object);    // an object that left its node during Update: filed again when Update ends
  bool IsUpdating() const { return Updating_b; }
  bool UpdateCut() const;                        // during Update: the tree left the scene the update began in, or that scene is gone

  // Walks (nothing, true, without a root).
  bool WalkFrustum(const ZFrustum& frustum, ZQuadTreeVisitor visitor, void* context); // the six planes
  bool QueryPlanes(const ZPlane3* planes, int count, ZQuadTreeVisitor visitor, void* context); // nodes and visible objects in front of every plane
  bool QuerySphere(const ZSphere3& sphere, ZQuadTreeVisitor visitor, void* context); // nodes and visible objects the sphere meets
  bool VisitVisibleNode(const ZQuadTreeVisit& visit); // counts and queues what the frustum walk reached

  // Ray and vertical walks (ZQuadTreeWalks.cpp; nothing, true, without a root).
  bool WalkRay(const ZVector3& origin, const ZVector3& direction, ZQuadTreeRayVisitor visitor, void* context,
               bool visitObjects); // nodes the ray meets and, when asked, the visible objects it meets (in their local space)
  bool WalkScreenRay(int x, int y, ZQuadTreeRayVisitor visitor, void* context,
                     bool visitObjects); // WalkRay along the scene camera's pick ray through (x, y) of the virtual screen
  bool WalkVertical(float x, float z, ZQuadTreeRayVisitor visitor, void* context); // the upward line at (x, z) from y -100: nodes over the point and every object whose box it meets
  bool GetPickRay(int x, int y, ZVector3& origin, ZVector3& direction) const; // the scene camera's pick ray; false without scene or camera

  // Queries (ZQuadTreeQueries.cpp).
  ZGraphObjectBase* PickObject(int x, int y);                // the mesh whose face the screen ray meets first, or null
  bool GetLandIntersection(int x, int y, ZLandIntersection& result); // the nearest terrain or mesh hit of the screen ray; false when none
  void IntersectRay(const ZVector3& origin, const ZVector3& direction, ZRayHitMap& hits); // every terrain, mesh and spray hit of the ray
  void IntersectScreenRay(int x, int y, ZRayHitMap& hits);  // IntersectRay along the pick ray (nothing without a camera)
  void CollectRayHits(float x, float z, ZRayHitMap& hits);  // every terrain and mesh surface the vertical line at (x, z) crosses
  bool GatherMeshInCircle(float x, float z, float r, std::vector<ZVertex>& triangles); // the terrain triangles flooded from the one under (x, z) within r, three plain white vertices each; false (none) when no triangle lies under the point
  void GetObjectsInCircle(float x, float z, float r, std::vector<ZGraphObjectBase*>& objects,
                          int flags); // objects whose world sphere meets the circle, in walk order, through Grid; flags with 2: units only
  void GetObjectsInScreenRect(int x, int y, int width, int height,
                              std::vector<ZGraphObjectBase*>& objects); // filed units of object type 2 inside the screen rectangle's volume

  // Map loading.
  bool Load(ZChunkFile& reader);                 // Load with the installed map-load host
  bool Load(ZChunkFile& reader, ZMapLoadHost* host); // the whole map from the first top-level chunk, its objects placed through the host (null: none); false (LoadError says why) on a breached limit
  bool LoadQuadTree(ZChunkFile& reader, const std::vector<ZMaterial*>& materials); // geometry, normals, adjacency, nodes (reader on 0x84's payload)
  bool ReadResourcesChunk(ZChunkFile& reader, std::vector<ZTexture*>& textures);  // the embedded textures, into the resource table
  bool ReadMaterialsChunk(ZChunkFile& reader, std::vector<ZMaterial*>& materials); // the material names, each loaded
  bool ReadColorMapsChunk(ZChunkFile& reader);   // extents and colour maps
  bool ReadBoundsChunk(ZChunkFile& reader);      // grid words and map bounds
  bool LoadSceneObjects(ZChunkFile& reader, ZMapLoadHost* host); // the placed objects, the host told before, between and after them
  bool LoadSceneObject(ZChunkFile& record, ZMapLoadHost* host);   // one placed object: its unit from the host, matrix, tint, placed by the host at its layer
  void BuildStaticBuffers();                     // the static vertex buffer (then the lighting) and index buffer, once
  void GetMapBounds(float& a, float& b, float& c, float& d) const; // MapBounds in stored order
  const ZString& GetLoadError() const { return LoadError; } // the line naming the breach of the last failed load
  bool Fail(const char* chunk, const char* what); // records "<chunk>: <what>", prints it, returns false
  bool BuildDomainNodesMap(); // when globalscript's NodesMapDomainName is the scene's name: the scene's nodes map built (cell 0.5) and saved as "data/maps/<name>.ndm"; false otherwise

  // Lighting.
  bool LoadLighting(); // "data/maps/" + the scene's name + ".lt": static colours and grid, then the static buffer; false when the file is bad
  bool LoadLightingFile(const std::string& path); // the same from a given file (a missing one: no static colours)
  bool LoadLightingData(const std::vector<unsigned char>& bytes); // the same from the bytes of a lighting file
  std::uint32_t SampleLightGrid(const ZVector3& point, const ZVector3& normal) const; // packed grid light (halved channels), 0xFFFFFFFF without a grid
  bool HasLightGrid() const; // at least 2 cells on every axis, all of them loaded

  // Members, in order.
  ZQuadTreeFog Fog;
  ZRenderBuffer* Verts_p;                  // the static vertex buffer of every terrain vertex (one reference), or null
  StaticIB<unsigned short>* Inds_p;        // the static index buffer of Indices_v, or null
  std::vector<ZVertex> Vertices_v;         // the terrain vertices as loaded
  std::vector<ZVector3> Normals_v;         // one normal per vertex
  std::vector<std::uint32_t> LightColors_v; // the lighting file's static colour per vertex; empty without one
  std::vector<std::uint16_t> Indices_v;    // relative to their batch's first vertex
  std::vector<std::uint32_t> Triangles_v;  // absolute corners, three per triangle, in walk order
  ZTriangleAdjacency Adjacency_v;          // per triangle its neighbours
  std::vector<ZQuadTreeNode*> VisibleNodes_vp; // the nodes the last culled render queued
  std::vector<std::uint32_t> BaseColors_v;  // every vertex's colour as loaded
  std::vector<ZColorMap*> ColorMaps_vp;    // owned
  float ColorMapExtentX;
  float ColorMapExtentZ;
  std::uint32_t GridWords[2];              // the bounds chunk's two words; -1 until read
  float MapBounds[4];                      // min x, max x, min z, max z
  std::vector<ZString> MaterialNames_v;
  std::vector<ZMaterial*> Materials_vp;     // the materials of MaterialNames_v, one reference each (null for one that did not load)
  std::uint32_t LightGridDims[3];          // cells per axis; 0: no grid
  ZVector3 LightGridMin;
  ZVector3 LightGridMax;
  std::unique_ptr<ZLightGridCell[]> LightGridCells_p;
  float LightGridScale[3];                 // (n - 2) / (max - min) per axis
  ZQuadTreeNode* Root_p;                   // the root node (owned), or null
  ZVector3 ProbeHit;                       // the debug probe of the terrain ray test
  ZVector3 ProbeOrigin;
  ZVector3 ProbeDirection;
  std::uint32_t LightingStamp;             // the frame count of the last lighting load
  bool RenderAll_b;                        // queue everything unculled (around the minimap render)
  ZQuadTreeWalkOrder WalkOrder;            // the nodes' volumes in walk order, for the planes walks
  ZObjectGrid Grid;                        // the filed objects and the plain list by place, for the circle queries

private:
  bool ApplyLightingFile(const std::vector<unsigned char>* bytes); // null: no file; false when the file is bad
  void FillStaticBuffer();                 // Verts_p from the vertices, static colours added when loaded
  void RenderLightGrid();                  // the 26 lines of every grid cell
  void TintObject(ZGraphObjectBase* object, const ZMatrix4& m, std::uint32_t layer, float fraction); // the colour map's tint of a placed mesh
  bool StaticBufferFilled_b;
  bool Updating_b;
  ZSceneView* UpdateScene_p;               // the scene the running Update began in (not dereferenced), or null
  std::uint32_t UpdateSceneSerial_ui;      // that scene's serial
  std::vector<ZGraphObjectBase*> Refile_vp; // one reference each
  ZString LoadError;
};

bool CircleInsideRect(float x, float z, float r, float minX, float minZ, float maxX, float maxZ); // boundaries count as inside
ZMatrix4 TransposeMatrix4(const ZMatrix4& m);
