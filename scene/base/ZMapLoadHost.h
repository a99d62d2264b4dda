// What the map loader asks of the running game, and of the scene it loads
// into, while it places a map's objects.
//
// The game's side: the unit of a scene-object name, a pass over the pending
// window messages, one nested game frame (the scripts' loading screen is drawn
// this way) and whether the game is shutting down. The game shell implements it
// and installs it with Set; without one no object is made and no frame runs.
//
// The scene's side: its script's progress calls, the units it keeps and whether
// it still stands. The scene implements it around the installed host for the
// loads of its terrain; the answers here are those of a load with no scene.
#pragma once

#include "core/ZString.h"

#include <cstdint>

class ZUnitPart;

class ZMapLoadHost {
public:
  virtual ~ZMapLoadHost() = default;
  virtual ZUnitPart* LoadSceneObject(const ZString& name) = 0; // "mental_" + name with one reference for the caller, or null
  virtual void PumpMessages() = 0;            // dispatches the pending window messages; a quit request stays for the main loop
  virtual void RunFrame() = 0;                // one whole game frame, nested in the load
  virtual bool IsShuttingDown() const = 0;    // the game is ending

  virtual void BeginObjects(std::int32_t count);               // before the map's placed objects, of that count: nothing here
  virtual bool PlaceUnit(ZUnitPart* unit, std::int32_t layer); // a placed object's unit joins the scene at its layer; true when the scene keeps it (false here)
  virtual bool AfterObject();                                  // after each placed object: PumpMessages here; false when the load must end (the game is ending here)
  virtual void EndLoad();                                      // the map is whole: nothing here

  static ZMapLoadHost* Set(ZMapLoadHost* host); // installs one (null: none), returns the previous one
  static ZMapLoadHost* Get();                   // the installed one, or null
};
