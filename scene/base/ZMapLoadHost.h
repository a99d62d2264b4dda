// What the map loader asks of the running game while it places a map's
// objects: the unit of a scene-object name, a pass over the pending window
// messages, one nested game frame (the scripts' loading screen is drawn this
// way) and whether the game is shutting down. The game shell implements it and
// installs it with Set; without one no object is made and no frame runs.
#pragma once

#include "core/ZString.h"

class ZUnitPart;

class ZMapLoadHost {
public:
  virtual ~ZMapLoadHost() = default;
  virtual ZUnitPart* LoadSceneObject(const ZString& name) = 0; // "mental_" + name with one reference for the caller, or null
  virtual void PumpMessages() = 0;            // dispatches the pending window messages; a quit request stays for the main loop
  virtual void RunFrame() = 0;                // one whole game frame, nested in the load
  virtual bool IsShuttingDown() const = 0;    // the game is ending

  static ZMapLoadHost* Set(ZMapLoadHost* host); // installs one (null: none), returns the previous one
  static ZMapLoadHost* Get();                   // the installed one, or null
};
