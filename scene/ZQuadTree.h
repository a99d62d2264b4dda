// The terrain quadtree as the scene's holder of objects. It keeps a plain child
// list (objects attached with InsertObject, which do their own culling) and ten
// object layers standing in for the spanning root node, into which
// InsertGraphObject files placed objects (the tree is their parent and they
// draw with order key 10 + layer unless they have a priority of their own).
// Each frame it updates both, culls the filed objects against the scene
// camera's frustum and queues the visible ones, and passes the shadow steps on.
// It also holds the terrain's lighting: the shared vertex arrays the nodes
// light, the static light colours and the light grid of the map's lighting file,
// and answers the sphere and plane queries lights gather their reach with.
// The terrain geometry and its node walks come with the map.
#pragma once

#include "core/ZPlane3.h"
#include "core/ZSphere3.h"
#include "core/ZVector3.h"
#include "render/ZVertex.h"
#include "scene/ZGraphObjectBase.h"
#include "scene/ZLightGridCell.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ZQuadTreeNode;
class ZRenderBuffer;

// What a spatial query reports: a node (no object), or an object filed in it
// (the node is null for the objects the tree itself holds).
struct ZQuadTreeVisit {
  ZQuadTreeNode* Node_p;
  ZGraphObjectBase* Object_p;
};
using ZQuadTreeVisitor = bool (*)(const ZQuadTreeVisit& visit, void* context); // false stops the walk

class ZQuadTree : public ZGraphObjectBase {
public:
  static constexpr int LayerCount = 10;

  // The statistics of the last culled render, shown by the console's overlay.
  static int VisibleObjects;
  static int VisibleNodes;
  static int RenderCalls;

  explicit ZQuadTree(ZGraphObjectBase* parent = nullptr); // no objects; render-all off
  ~ZQuadTree() override;                                  // the filed objects lose the tree's references

  ZResource* Clone() override;                   // the tree itself, one reference added
  int GetClassId() const override;               // ZGraphObjClassId_Terrain
  void SetScene(ZScene* scene) override;         // the tree, its plain list and its filed objects
  void RemoveChild(ZGraphObjectBase* child) override; // a filed object leaves its layer, else the plain list
  int GetNumberOfSubs() override;                // 0
  void AddToRenderQueue() override;              // culled filed objects, then the plain list (everything while render-all is on)
  void Update() override;                        // every filed object, then every object of the plain list
  void Render(int cookie, int pass) override;    // nothing to draw of its own
  void UpdateShadowCaster() override;            // filed objects and the plain list
  void FlushShadows() override;                  // filed objects and the plain list
  bool IsVisible() const override;               // true

  void InsertObject(ZGraphObjectBase* object);   // the plain list: the tree's scene, one reference, the tree as parent
  void RemoveObject(ZGraphObjectBase* object);   // out of the plain list (asserts when missing), the reference dropped
  void InsertGraphObject(ZGraphObjectBase* object, int layer); // filed in layer 0 to 9, joins the scene, priority 10 + layer when 0
  const std::vector<ZGraphObjectBase*>& GetLayer(int layer) const; // the objects filed in a layer (0 to 9)
  const std::vector<ZGraphObjectBase*>& GetObjects() const { return Children_vp; } // the plain list

  // Spatial queries over the filed objects (tall: nodes are tested by their tall boxes).
  void QuerySphere(const ZSphere3& sphere, ZQuadTreeVisitor visitor, void* context,
                   bool tall); // visible objects whose world oriented box meets the sphere
  void QueryPlanes(const ZPlane3* planes, int count, ZQuadTreeVisitor visitor, void* context,
                   bool tall); // visible objects whose world sphere and box lie behind none of the planes

  // Lighting.
  bool LoadLighting(); // "data/maps/" + the scene's name + ".lt": static colours and grid, then the static buffer; false when the file is bad
  bool LoadLightingFile(const std::string& path); // the same from a given file (a missing one: no static colours)
  bool LoadLightingData(const std::vector<unsigned char>& bytes); // the same from the bytes of a lighting file
  std::uint32_t SampleLightGrid(const ZVector3& point, const ZVector3& normal) const; // packed grid light (halved channels), 0xFFFFFFFF without a grid
  bool HasLightGrid() const; // at least 2 cells on every axis, all of them loaded

  bool RenderAll_b; // queue everything unculled (around the minimap render)

  // The terrain's lighting members.
  ZRenderBuffer* Verts_p;                  // the static vertex buffer of every terrain vertex (one reference), or null
  std::vector<ZVertex> Vertices_v;         // the terrain vertices as loaded
  std::vector<ZVector3> Normals_v;         // one normal per vertex
  std::vector<std::uint32_t> LightColors_v; // the lighting file's static colour per vertex; empty without one
  std::vector<std::uint32_t> BaseColors_v;  // every vertex's colour as loaded
  std::uint32_t LightGridDims[3];          // cells per axis; 0: no grid
  ZVector3 LightGridMin;
  ZVector3 LightGridMax;
  std::unique_ptr<ZLightGridCell[]> LightGridCells_p;
  float LightGridScale[3];                 // (n - 2) / (max - min) per axis
  ZQuadTreeNode* Root_p;                   // the root node (owned), or null
  std::uint32_t LightingStamp;             // the frame count of the last lighting load

private:
  bool ApplyLightingFile(const std::vector<unsigned char>* bytes); // null: no file; false when the file is bad
  void FillStaticBuffer();                 // Verts_p from the vertices, static colours added when loaded
  bool StaticBufferFilled_b;
  std::vector<ZGraphObjectBase*> ObjectLayers[LayerCount];
};
