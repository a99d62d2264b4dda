// What the meshes, terrain and effects of a scene ask of it: its camera and the
// render and debug switches they draw by, the shadow casters it makes for its
// meshes, the light grid of its terrain, its name, the object table every graph
// object of the scene takes a slot in, the billboard list, the nodes map of its
// terrain, and whether it still lives. The scene (built above them) is its one
// implementation; a lower folder names the scene of an object only as this view.
//
// A link that may outlive its scene keeps the scene's serial and asks
// FindBySerial, which stops answering the moment the scene is deleted for
// scripts (its freeing may come later, at the end of a walk).
#pragma once

#include "core/ZString.h"
#include "render/ZRenderSceneState.h"

#include <cstddef>
#include <cstdint>

class ZCamera;
class ZGraphObject;
class ZGraphObjectBase;
class ZNodesMapInterface;
class ZVector3;

class ZSceneView : public ZRenderSceneState {
public:
  ZSceneView(const ZSceneView&) = delete;
  ZSceneView& operator=(const ZSceneView&) = delete;

  std::uint32_t GetSerial() const { return Serial_ui; } // this scene's number, never given to another scene of the process
  static ZSceneView* FindBySerial(std::uint32_t serial); // the living scene of that number, null once it is gone
  bool IsDead() const { return Dead_b; }                 // deleted, its freeing pending: walks over it stop at their next step

  virtual ZCamera* GetCamera() const = 0;  // the scene's camera, null without one
  virtual bool DrawsCells() const = 0;     // the terrain's cells are drawn (r_cells)
  virtual bool DrawsBounds() const = 0;    // bounds are drawn (r_bounds)
  virtual bool DrawsPaths() const = 0;     // units' paths are drawn (r_paths)
  virtual bool DrawsNormals() const = 0;   // meshes' normals are drawn (r_normals)
  virtual bool DrawsShadows() const = 0;   // meshes cast projected shadows (r_shadows)
  virtual bool FastShadows() const = 0;    // only meshes in the view update their casters (r_fastshadows)
  virtual ZGraphObjectBase* MakeShadowCaster(ZGraphObject* owner) = 0; // a projected-shadow caster for the mesh (one reference), or null
  virtual bool HasLandscape() const = 0;   // the scene has its terrain
  virtual bool HasLightGrid() const = 0;   // its terrain has a whole light grid (false without terrain)
  // The light grid at count world points with their world normals: per point the
  // packed grid light (halved channels), 0xFFFFFFFF each without a grid.
  virtual void SampleLightGrid(const ZVector3* points, const ZVector3* normals, std::size_t count,
                               std::int32_t* out) const = 0;
  virtual ZString GetName() const = 0;     // the name of the map last loaded
  virtual std::int32_t RegisterObject(ZGraphObjectBase* object) = 0; // the object's slot (a new one with a reference, or its old one)
  virtual void UnregisterObject(std::int32_t index) = 0;             // the slot emptied and its reference dropped
  virtual void AddBillboard(ZGraphObjectBase* billboard) = 0;        // into the list by priority; taken from another scene's list
  virtual bool BuildNodesMap(float cellSize) = 0;        // the terrain's nodes map built anew; false (nothing changed) without terrain
  virtual ZNodesMapInterface* GetNodesMap() const = 0;   // the terrain's map, null without terrain or map

protected:
  ZSceneView();           // takes the next serial and is found by it
  ~ZSceneView() override; // no longer found
  void MarkDead();        // no longer found, and dead from now on (the first step of a deletion)

private:
  std::uint32_t Serial_ui;
  bool Dead_b = false;
};
