/*
 * Links a map load to the scene's script object and the game host. BeginObjects must precede
 * AfterObject, which relies on the scene, serial and Tick it stores; PlaceUnit and EndLoad ask the
 * tree for its scene afresh. Without a host, no unit is loaded and pumping and frames are skipped.
 */
#include "scene/world/ZSceneMapLoad.h"

#include "scene/base/ZUnitPart.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/world/ZScene.h"

ZSceneMapLoad::ZSceneMapLoad(ZQuadTree* tree) : Tree_p(tree) {}

ZUnitPart* ZSceneMapLoad::LoadSceneObject(const ZString& name) {
  ZMapLoadHost* game = Get();
  return game != nullptr ? game->LoadSceneObject(name) : nullptr;
}

void ZSceneMapLoad::PumpMessages() {
  if (ZMapLoadHost* game = Get()) game->PumpMessages();
}

void ZSceneMapLoad::RunFrame() {
  if (ZMapLoadHost* game = Get()) game->RunFrame();
}

bool ZSceneMapLoad::IsShuttingDown() const {
  const ZMapLoadHost* game = Get();
  return game != nullptr && game->IsShuttingDown();
}

void ZSceneMapLoad::BeginObjects(std::int32_t count) {
  Scene_p = ZScene::Of(Tree_p->GetScene());
  Serial_ui = Scene_p != nullptr ? Scene_p->GetSerial() : 0;
  // Drops the previous load's callable. Tick is fetched only after InitializeProgress has been
  // found and called, so a script with Tick alone is never ticked.
  Tick = ZPythonObject();
  const ZPythonObject script = Scene_p != nullptr ? Scene_p->GetScriptObject() : ZPythonObject();
  if (script.IsValid()) {
    // What scripts file in the scene while they report the progress (or in the
    // frames they ask for) is none of the map's objects.
    const ZScene::OutsideMapScope outside(Scene_p);
    const ZPythonObject initialize = script.GetAttr("InitializeProgress");
    if (initialize.IsValid()) {
      ZPythonObject args;
      args.BuildTuple("i", static_cast<int>(count));
      initialize.Call(args);
      Tick = script.GetAttr("Tick");
    }
  }
  if (Tick.IsValid()) Empty.BuildTuple("");
}

bool ZSceneMapLoad::PlaceUnit(ZUnitPart* unit, std::int32_t layer) {
  ZScene* scene = ZScene::Of(Tree_p->GetScene());
  if (scene == nullptr) return false;
  // Read before the unit is handed over, so the result reports its state on arrival.
  const bool kept = unit->IsBound();
  scene->AddMentalObject(unit, layer);
  return kept;
}

// False tells the caller to stop loading. The serial lookup comes before Scene_p is dereferenced,
// because a script or frame may have destroyed the scene; a changed landscape also stops the load.
bool ZSceneMapLoad::AfterObject() {
  const ZScene::OutsideMapScope outside(Scene_p);
  PumpMessages();
  if (Tick.IsValid()) {
    const ZPythonObject result = Tick.Call(Empty);
    // Only an integer 1 requests a frame; 0, 2 or None does not.
    if (result.GetType() == ZPythonObject::TypeInt && result.Equals(1)) RunFrame();
  }
  // A frame may have ended the game or replaced this map.
  return !IsShuttingDown() &&
         (Scene_p == nullptr || (ZScene::FindBySerial(Serial_ui) == Scene_p && Scene_p->LandscapeQuadTree_p == Tree_p));
}

void ZSceneMapLoad::EndLoad() {
  ZScene* scene = ZScene::Of(Tree_p->GetScene());
  if (scene == nullptr) return;
  const ZPythonObject script = scene->GetScriptObject();
  if (!script.IsValid()) return;
  const ZScene::OutsideMapScope outside(scene);
  const ZPythonObject endProgress = script.GetAttr("EndProgress");
  if (endProgress.IsValid()) {
    ZPythonObject empty;
    empty.BuildTuple("");
    endProgress.Call(empty);
  }
}
