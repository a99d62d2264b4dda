// The current scene of the game: the name of the map last loaded, the scene's
// script object, the render switches the scripts set, the shadow colour, and the
// per-frame update and render in the scene's fixed order. The world itself (the
// terrain quadtree with its objects, the camera, billboards and units) hangs off
// this holder; while a scene has no terrain it renders only its overlay.
//
// The game side, which owns the console and the fog-of-war switch, installs the
// overlay drawing and the fog-of-war sink (the scene draws the overlay last each
// frame and hands FOG_OF_WAR on when it reads the user's configuration).
#pragma once

#include "core/ZPythonObject.h"
#include "core/ZString.h"
#include "platform/WhTypes.h"
#include "render/ZRenderSceneState.h"

#include <cstdint>

class ZChunkFile;
class ZQuadTree;

class ZScene : public ZRenderSceneState {
public:
  using OverlayRenderer = void (*)();       // draws the game's overlay (the console) on top of the frame
  using FogOfWarSink = void (*)(bool on);   // takes the FOG_OF_WAR switch read from the configuration
  using SceneGone = void (*)(ZScene* scene); // told when a scene is destroyed

  static void SetOverlayRenderer(OverlayRenderer renderer); // null: no overlay
  static void SetFogOfWarSink(FogOfWarSink sink);           // null: the switch is dropped
  static void SetSceneGone(SceneGone callback);             // null: nobody is told

  ZScene();           // no name, no script object, no terrain; shadow colour 0xff7f7f7f; every switch off but the configured ones
  virtual ZPythonObject GetPyObject(); // the scene's own Scene script object (None while unbound)
  ~ZScene() override; // tells the game a scene has gone
  ZScene(const ZScene&) = delete;
  ZScene& operator=(const ZScene&) = delete;

  void SetName(const char* name);              // the name of the map last loaded ("overland" selects the overland key map)
  ZString GetName() const { return Name; }     // a copy of the name
  ZPythonObject GetScriptObject() const { return ScriptObject; } // the map module's Initialize result, None without one
  void SetScriptObject(const ZPythonObject& object) { ScriptObject = object; } // replaces the scene's script object

  bool LoadLandscape(ZChunkFile& file);        // reads the terrain of a map; false (terrain unchanged) when it cannot be read
  bool LoadNodesMap(const char* path);         // gives the terrain a nodes map (loaded from the path, or built and saved there); false without terrain
  bool HasLandscape() const { return LandscapeQuadTree_p != nullptr; } // the scene has its terrain
  void UpdateShadowCaster();                   // the terrain's per-frame shadow-caster update (nothing without terrain)

  void ReadRenderFlags(); // the switches from the user's configuration module ("cfg_" + globalscript.UserName); absent or non-zero means on
  void Update();          // the per-frame update of the world (terrain and objects; units while game time runs)
  void Render();          // viewport, world, billboards, queue flush, overlay

  bool GetWireframe() const override { return Wireframe_b != 0; } // the wireframe switch (r_wireframe)
  void SetWireframe(bool on) override { Wireframe_b = on ? 1 : 0; }
  bool GetDebug() const override { return Debug_b != 0; } // the debug switch (r_debug)

  // Fields read and written by the game and by the switch functions.
  ZPythonObject SceneObject; // the Scene script object bound to this scene (owning one reference), or None
  ZString Name;
  ZPythonObject ScriptObject;  // the scene's script object
  ZQuadTree* LandscapeQuadTree_p; // the terrain, null without one
  std::uint32_t ShadowColor;   // packed 0xAABBGGRR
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
  BYTE FogOfWar_b;

private:
  void RenderWorld();      // transforms and the terrain's queue entries
  void RenderBillboards(); // visible billboards while R_BILLBOARDS is on
  void RenderOverlay();    // the game's overlay
};
