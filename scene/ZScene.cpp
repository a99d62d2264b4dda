#include "scene/ZScene.h"

#include "core/ZActivityLabel.h"
#include "core/ZMatrix4.h"
#include "core/ZPythonInterpreter.h"
#include "platform/WhWindow.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZRenderTypes.h"

#include <cstdio>

namespace {

ZScene::OverlayRenderer g_Overlay = nullptr;
ZScene::FogOfWarSink g_FogOfWar = nullptr;
ZScene::SceneGone g_SceneGone = nullptr;

// A switch of the user's configuration module: on unless the module has it and it is 0.
bool ConfigSwitch(const ZPythonObject& module, const char* name) {
  if (!module.IsValid()) return true;
  const ZPythonObject value = module.GetAttr(name);
  if (value.IsNone()) return true;
  return value.AsInt() != 0;
}

} // namespace

void ZScene::SetOverlayRenderer(OverlayRenderer renderer) { g_Overlay = renderer; }

void ZScene::SetFogOfWarSink(FogOfWarSink sink) { g_FogOfWar = sink; }

void ZScene::SetSceneGone(SceneGone callback) { g_SceneGone = callback; }

ZScene::ZScene()
    : LandscapeQuadTree_p(nullptr), ShadowColor(0xff7f7f7fu), Shadows_b(0), Bounds_b(0), Paths_b(0), Normals_b(0),
      Cells_b(0), Lights_b(0), Debug_b(0), Wireframe_b(0), NodesMap_b(0), OnePass_b(0), PickDebug_b(0),
      FastShadows_b(0), Billboards_b(0), FogOfWar_b(1) {}

ZPythonObject ZScene::GetPyObject() { return SceneObject; }

ZScene::~ZScene() {
  if (RenderFrontEnd_p != nullptr) RenderFrontEnd_p->Clear();
  if (ZRenderBackEnd::CurrentScene_p == this) ZRenderBackEnd::CurrentScene_p = nullptr;
  if (g_SceneGone) g_SceneGone(this);
}

void ZScene::SetName(const char* name) { Name = name; }

bool ZScene::LoadLandscape(ZChunkFile&) {
  // The terrain reader belongs to the scene graph's terrain; until it is part of
  // the build no map can be read, and the scene keeps what it has.
  return false;
}

bool ZScene::LoadNodesMap(const char*) { return LandscapeQuadTree_p != nullptr; }

void ZScene::UpdateShadowCaster() {}

void ZScene::ReadRenderFlags() {
  ZPythonObject module;
  if (ZPythonInterpreter::Instance != nullptr) {
    ZPythonObject global;
    global.ImportModule("globalscript");
    const ZPythonObject user = global.GetAttr("UserName");
    if (user.GetType() == ZPythonObject::TypeString) {
      const ZString name = ZString("cfg_") + user.AsString();
      const BYTE print = ZPythonInterpreter::PrintErrors;
      ZPythonInterpreter::PrintErrors = 0; // a player without a configuration module is normal
      module.ImportModule(name.c_str());
      ZPythonInterpreter::PrintErrors = print;
    }
  }
  Shadows_b = ConfigSwitch(module, "R_SHADOWS");
  Bounds_b = ConfigSwitch(module, "R_BOUNDS");
  Paths_b = ConfigSwitch(module, "R_PATHS");
  Debug_b = ConfigSwitch(module, "R_DEBUG");
  FogOfWar_b = ConfigSwitch(module, "FOG_OF_WAR");
  FastShadows_b = ConfigSwitch(module, "R_FASTSHADOWS");
  Billboards_b = ConfigSwitch(module, "R_BILLBOARDS");
  Normals_b = Cells_b = Lights_b = Wireframe_b = NodesMap_b = OnePass_b = PickDebug_b = 0;
  if (g_FogOfWar) g_FogOfWar(FogOfWar_b != 0);
}

void ZScene::Update() {
  // The camera's listener, the terrain with every object filed in it and the
  // units hang off the terrain; a scene without terrain has nothing to move.
}

void ZScene::Render() {
  std::snprintf(PushActivityLabel(), ZActivityLabelSize, "ZScene::Render");
  if (RenderBackEnd_p != nullptr) {
    RECT client;
    if (GetClientRect(RenderBackEnd_p->Window_h, &client))
      RenderBackEnd_p->SetViewport(0, 0, client.right - client.left, client.bottom - client.top);
  }
  RenderWorld();
  RenderBillboards();
  if (RenderFrontEnd_p != nullptr) RenderFrontEnd_p->Flush();
  RenderOverlay();
  PopActivityLabel();
}

void ZScene::RenderWorld() {
  if (RenderBackEnd_p == nullptr) return;
  RenderBackEnd_p->SetTransform(ZTransform_World, ZMatrix4::Identity.m);
}

void ZScene::RenderBillboards() {
  // Billboards join the scene with the scene graph's billboard types; the list is empty until then.
}

void ZScene::RenderOverlay() {
  if (g_Overlay) g_Overlay();
}
