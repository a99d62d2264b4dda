// The terrain quadtree as the scene's holder of objects. It keeps a plain child
// list (objects attached with InsertObject, which do their own culling) and ten
// object layers standing in for the spanning root node, into which
// InsertGraphObject files placed objects (the tree is their parent and they
// draw with order key 10 + layer unless they have a priority of their own).
// Each frame it updates both, culls the filed objects against the scene
// camera's frustum and queues the visible ones, and passes the shadow steps on.
// The terrain geometry, its nodes and the spatial queries come with the map.
#pragma once

#include "scene/ZGraphObjectBase.h"

#include <vector>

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

  bool RenderAll_b; // queue everything unculled (around the minimap render)

private:
  std::vector<ZGraphObjectBase*> ObjectLayers[LayerCount];
};
