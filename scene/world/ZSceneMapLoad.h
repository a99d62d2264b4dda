// The scene's side of loading its terrain's map. The scene script hears of the
// progress: InitializeProgress with the count of placed objects, Tick after
// each one (an answer of 1 runs a nested game frame) and EndProgress once the
// map is whole. The units of the placed objects join the scene at their layers.
// The load ends once the game ends, the scene goes or a nested load replaced
// the tree. What scripts file in the scene meanwhile is none of the map's
// objects. The game's side is the installed host's, asked at each call (none:
// no unit, no message pump, no frame).
#pragma once

#include "core/ZPythonObject.h"
#include "scene/base/ZMapLoadHost.h"

#include <cstdint>

class ZQuadTree;
class ZScene;

class ZSceneMapLoad : public ZMapLoadHost {
public:
  explicit ZSceneMapLoad(ZQuadTree* tree); // the tree that loads, held by the caller for the whole load

  ZUnitPart* LoadSceneObject(const ZString& name) override; // the installed host's, or null
  void PumpMessages() override;                              // the installed host's, or nothing
  void RunFrame() override;                                  // the installed host's, or nothing
  bool IsShuttingDown() const override;                      // the installed host's, or false

  void BeginObjects(std::int32_t count) override;               // InitializeProgress(count) of the tree's scene's script; Tick kept when it has one
  bool PlaceUnit(ZUnitPart* unit, std::int32_t layer) override; // into the tree's scene (a bound unit is listed); true when the unit is bound
  bool AfterObject() override;                                  // the pump, Tick and the frame it asks for; false once the game, the scene or its hold on the tree ended
  void EndLoad() override;                                      // EndProgress() of the tree's scene's script

private:
  ZQuadTree* Tree_p;
  ZScene* Scene_p = nullptr;        // the tree's scene when the placed objects began, or null
  std::uint32_t Serial_ui = 0;      // its serial
  ZPythonObject Tick;               // the script's Tick, when it has InitializeProgress
  ZPythonObject Empty;              // the empty argument tuple of Tick
};
