// The world the game shows: it owns the camera and holds the landscape (the
// terrain quadtree that files every placed object), an object table giving
// every graph object of the scene a stable slot, the units and group command
// processors it steps each frame, the screen billboards in priority order, the
// scene script object the map's module returned, the render and debug switches
// read from the user's configuration module, the pick filter, the sun direction
// and the shadow colour.
//
// The game side, which owns the console, installs the overlay drawing and the
// fog-of-war sink (the scene draws the overlay last each frame and hands
// FOG_OF_WAR on when it reads the user's configuration) and is told when a
// scene goes.
#pragma once

#include "core/ZPythonObject.h"
#include "core/ZString.h"
#include "core/ZVector3.h"
#include "platform/WhTypes.h"
#include "scene/base/ZSceneView.h"

#include <cstdint>
#include <vector>

class ZCamera;
class ZChunkFile;
class ZGraphObject;
class ZGraphObjectBase;
class ZUnitPart;
class ZNodesMapInterface;
class ZQuadTree;

// What PickObjectIntersection accepts: bit 1 units of a given object type, bit 2
// objects of a given class id, bit 4 every object.
struct ZPickFilter {
  std::uint32_t Flags = 4;
  std::int32_t ObjectType = 0; // 0: any type
  std::int32_t ClassId = 0;    // 0: any class
};

class ZScene : public ZSceneView {
public:
  using OverlayRenderer = void (*)();        // draws the game's overlay (the console) on top of the frame
  using FogOfWarSink = void (*)(bool on);    // takes the FOG_OF_WAR switch read from the configuration
  using SceneGone = void (*)(ZScene* scene); // told when a scene is destroyed
  // The target rule's choice among candidates for an asking unit (the unit folder's
  // selection rules): the chosen objects' script objects, or None when the rule cannot be set up.
  using TargetSelector = ZPythonObject (*)(const std::vector<ZGraphObjectBase*>& candidates,
                                           ZUnitPart* asker, std::int32_t flags, const ZPythonObject& dict);

  static void SetOverlayRenderer(OverlayRenderer renderer); // null: no overlay
  static void SetFogOfWarSink(FogOfWarSink sink);           // null: the switch is dropped
  static void SetSceneGone(SceneGone callback);             // null: nobody is told
  static void SetTargetSelector(TargetSelector selector);   // installed by the unit script types (null: GetObjects gives None)

  ZScene();                            // sun (0, -1, 0), the configured switches, shadow colour 0xff7f7f7f, a camera aimed at (15, 0, 15) from (15, 30, 15)
  virtual ZPythonObject GetPyObject(); // the scene's own Scene script object, made on first use; None once it is deleted
  ~ZScene() override;                  // queue cleared, units and billboards killed, camera, landscape and object table let go
  static void Delete(ZScene* scene);   // gone for scripts at once (no serial, no script object, no longer current); deleted through ZEngineWalk (later under a walk)
  ZScene(const ZScene&) = delete;
  ZScene& operator=(const ZScene&) = delete;

  // The scene of an object's view (every scene view is a scene); null for null.
  static ZScene* Of(ZSceneView* view) { return static_cast<ZScene*>(view); }
  static const ZScene* Of(const ZSceneView* view) { return static_cast<const ZScene*>(view); }

  // What meshes, terrain and effects see of the scene.
  ZCamera* GetCamera() const override { return Camera_p; }
  bool DrawsCells() const override { return Cells_b != 0; }
  bool DrawsBounds() const override { return Bounds_b != 0; }
  bool DrawsPaths() const override { return Paths_b != 0; }
  bool DrawsNormals() const override { return Normals_b != 0; }
  bool DrawsShadows() const override { return Shadows_b != 0; }
  bool FastShadows() const override { return FastShadows_b != 0; }
  ZGraphObjectBase* MakeShadowCaster(ZGraphObject* owner) override; // the mesh's maker in use (ZGraphObject::SetShadowCasterMaker), by default a shadow map
  bool HasLightGrid() const override;
  void SampleLightGrid(const ZVector3* points, const ZVector3* normals, std::size_t count, std::int32_t* out) const override;

  // Configuration.
  bool ReadConfigFlag(const ZString& key) const; // false only when the user's configuration module has the key and it reads as 0
  void ReadRenderFlags();                        // the switches from the configuration; the unconfigured ones off

  // Per frame.
  void Update();           // listener, landscape, then (while game time runs) processors and units
  void Render();           // viewport, world, billboards, flush, shadows, debug axes, pick probe, overlay
  void RenderWorld();      // transforms and the landscape's queue entries
  void RenderBillboards(); // visible billboards while R_BILLBOARDS is on
  void RenderOverlay();    // the game's overlay

  // Object table.
  std::int32_t RegisterObject(ZGraphObjectBase* object) override; // the object's slot (a new one with a reference, or its old one)
  void UnregisterObject(std::int32_t index) override;    // the slot emptied and its reference dropped
  ZGraphObjectBase* GetRegisteredObject(std::int32_t index) const; // the object in the slot; null for an empty slot or outside the table
  std::size_t GetObjectTableSize() const { return Objects_vp.size(); } // slots, emptied ones included
  std::int32_t GetMapSlot(const ZGraphObjectBase* object) const; // the object's slot counted from the landscape's (the landscape 0, what its map brought after it); -1 for none, an object outside this table or one registered before the landscape
  ZGraphObjectBase* GetMapSlotObject(std::int32_t slot) const;   // the object in the slot so counted; null for a negative slot, an empty one or one past the table

  // While one lives, the objects the scene registers are none of its map's
  // (scripts that run during a map load: progress calls, nested frames, their
  // timers): they take no map slot, so the map's own keep theirs. The scene may
  // go while it lives.
  class OutsideMapScope {
  public:
    explicit OutsideMapScope(ZScene* scene); // null: nothing
    ~OutsideMapScope();
    OutsideMapScope(const OutsideMapScope&) = delete;
    OutsideMapScope& operator=(const OutsideMapScope&) = delete;

  private:
    ZScene* Scene_p;
    std::uint32_t Serial_ui;
  };

  // Lists.
  void AddMentalObject(ZUnitPart* unit, std::int32_t layer); // a bound unit joins the list; its graph object is placed in the landscape
  void RemoveMentalObject(ZUnitPart* unit);  // its entry emptied, shut down and released
  void AddCommandProcessor(ZUnitPart* processor); // stepped each frame (no reference)
  void RemoveCommandProcessor(ZUnitPart* processor); // its entry emptied (a processor that goes calls this)
  void AddBillboard(ZGraphObjectBase* billboard) override; // into the list by priority (after equal ones); taken from another scene's list
  void RemoveBillboard(ZGraphObjectBase* billboard);  // out of the list, its scene cleared, the reference dropped
  void KillObjects();                                 // the script's Dest, then every billboard and unit let go
  const std::vector<ZGraphObjectBase*>& GetBillboards() const { return Billboards_vp; }
  const std::vector<ZUnitPart*>& GetMentalObjects() const { return MentalObjects_vp; }

  // Objects in the landscape.
  bool AddGraphObjectBase(ZGraphObjectBase* object);    // joins the scene and the landscape's plain list; false without landscape
  void RemoveGraphObjectBase(ZGraphObjectBase* object); // out of the landscape's plain list and the scene; nothing without landscape
  bool InsertGraphObject(ZGraphObjectBase* object, std::int32_t layer); // filed in the landscape's layer (made when missing); false for a layer outside 0 to 9
  ZQuadTree* MakeLandscape();                           // the landscape, made empty when missing

  // Settings.
  void SetName(const char* name);              // the name of the map last loaded ("overland" selects the overland key map)
  ZString GetName() const override { return Name; } // a copy of the name
  ZPythonObject GetScriptObject() const { return ScriptObject; } // the map module's Initialize result, None without one
  void SetScriptObject(const ZPythonObject& object) { ScriptObject = object; } // replaces the scene's script object
  bool SetSunDirection(const ZVector3& direction); // stored normalised; false (the old one kept) for a zero or non-finite vector
  ZVector3 GetSunDirection() const { return SunDirection; }

  // Loading (the map readers come with the terrain).
  bool LoadLandscape(ZChunkFile& file);        // reads the terrain of a map; false (terrain unchanged) when it cannot be read
  bool LoadNodesMap(const char* path);         // the terrain's nodes map from the file, else built and saved there; false (nothing changed) without terrain
  bool BuildNodesMap(float cellSize) override; // the terrain's nodes map built anew by vertical rays over the building circle; false (nothing changed) without terrain
  bool GetBuildingCircle(float& cx, float& cz, float& r) const; // the circle a build fills: the script's first dome shield, else the one inscribed in the map bounds; false without terrain
  bool HasLandscape() const override { return LandscapeQuadTree_p != nullptr; } // the scene has its terrain
  void UpdateShadowCaster();                   // the landscape's per-frame shadow-caster update (nothing without one)

  // The landscape's nodes map.
  ZNodesMapInterface* GetNodesMap() const override; // the landscape's map, null without landscape or map
  void DeleteNodesMap();                       // the landscape's map destroyed and unhung (nothing without one)
  void RemoveObjectMap(ZGraphObjectBase* object); // the object's own map leaves its tree and the object (nothing without one)
  void RemoveGraphObject(ZGraphObjectBase* object); // a mesh placed on the terrain: its map removed, detached from the terrain, out of the scene
  ZVector3 PlaceObject(ZUnitPart* unit, const ZVector3& position, int flag); // the unit's mesh moved to the nearest free position; the position reached (unchanged without a map or for a unit of another scene)
  void UnitsLeaveNodesMap();                   // every listed unit drops what it holds of the nodes map (before the map is rebuilt, replaced or deleted, or an object's map leaves it)

  // Picking and selection on the 1024 x 768 virtual screen (ZScenePicking.cpp).
  void PickObject(int x, int y);                       // a unit under the point: GM_PICKED to the scripts, then to the unit's own dispatcher
  ZPythonObject PickObjectIntersection(int x, int y);  // [object, [x, y, z], passability] of the nearest accepted hit, or None
  void SetPickFilter(std::uint32_t flags, const ZPythonObject& dict); // the filter's bits, type (key 1) and class id (key 2)
  ZPickFilter GetPickFilter() const { return PickFilter; }
  bool PickFilterAccepts(ZGraphObjectBase* object) const; // visible, not fogged, and one of the filter's bits takes it
  ZPythonObject GetObjects(ZUnitPart* unit, std::int32_t flags,
                           const ZPythonObject& dict); // the units but the asker that the target rule selects, or None when the rule is bad

  bool GetWireframe() const override { return Wireframe_b != 0; } // the wireframe switch (r_wireframe)
  void SetWireframe(bool on) override { Wireframe_b = on ? 1 : 0; }
  bool GetDebug() const override { return Debug_b != 0; } // the debug switch (r_debug)
  std::uint32_t GetShadowColor() const override { return ShadowColor; } // the shadow pass colour

  static float PickProbeX; // the pick probe's point, moved with G/H and J/K; shared by all scenes
  static float PickProbeZ;

  // Members, in order.
  ZPythonObject PyWrapper; // the Scene script object bound to this scene (one reference), or None
  std::vector<ZGraphObjectBase*> Objects_vp;
  BYTE Shadows_b;
  BYTE Bounds_b;
  BYTE Paths_b;
  BYTE Normals_b;
  BYTE Cells_b;
  BYTE Lights_b;
  BYTE Debug_b;
  BYTE Wireframe_b;
  BYTE NodesMap_b;
  BYTE OnePass_b;
  BYTE PickDebug_b;
  BYTE FastShadows_b;
  BYTE Billboards_b;
  std::uint32_t ShadowColor; // packed 0xAABBGGRR
  ZPickFilter PickFilter;
  ZCamera* Camera_p;
  ZQuadTree* LandscapeQuadTree_p; // the landscape, null without one (one reference)
  ZString Name;
  std::vector<ZUnitPart*> MentalObjects_vp;     // one reference each; null entries are holes
  std::vector<ZUnitPart*> CommandProcessors_vp; // no reference; null entries are holes
  ZPythonObject ScriptObject;
  std::vector<ZGraphObjectBase*> Billboards_vp; // ascending priority, equal ones in insertion order; one reference each
  ZVector3 SunDirection;
  BYTE FogOfWar_b;

private:
  int OutsideMapDepth_i = 0;                    // OutsideMapScopes open on this scene
  std::vector<std::uint32_t> OutsideMapSlots_v; // table slots registered while one was open, ascending

  std::uint32_t CountOutsideMap(std::int64_t first, std::int64_t last) const; // OutsideMapSlots_v entries from first to last (both included)

  int NodesMapWalks_i = 0; // nodes-map builds and loads running in this scene

  void Forget();        // the part of a deletion that scripts see at once (the destructor runs it too)
  ZNodesMapInterface* TakeRootMapForWalk(); // the landscape's map to build or load into: a new one while another build or load runs
  bool StillWalksNodesMap(const ZQuadTree* landscape, const ZNodesMapInterface* map) const; // the scene lives and still has that landscape and map

  void RenderFrame();   // Render's steps
  void DrawPickProbe(); // the probe line, moved by the keys
  bool EraseBillboard(ZGraphObjectBase* billboard); // out of the list with its reference; false when not listed
};
