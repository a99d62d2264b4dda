// What the meshes, terrain and effects of a scene ask of it: its camera and the
// debug switches they draw by, its name, the object table every graph object
// of the scene takes a slot in, the billboard list, the nodes map of its
// terrain, and whether it still lives. The scene (built above them) is its one
// implementation; a lower folder names the scene of an object only as this view.
//
// A link that may outlive its scene keeps the scene's serial and asks
// FindBySerial, which stops answering the moment the scene is deleted for
// scripts (its freeing may come later, at the end of a walk).
#pragma once

#include "core/ZString.h"
#include "render/ZRenderSceneState.h"

#include <cstdint>

class ZCamera;
class ZGraphObjectBase;
class ZNodesMapInterface;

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
