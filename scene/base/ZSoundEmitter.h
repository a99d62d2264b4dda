// An ambient sound emitter attached to a scene object: the object owns it,
// moves it with its local position, ticks it each frame with the game-time step
// and gives its script object to the scripts that made it. The sound code
// implements the emitter and installs the factory; without one no emitter can
// be made.
#pragma once

#include "core/ZPythonObject.h"
#include "core/ZVector3.h"

class ZGraphObjectBase;

class ZSoundEmitter {
public:
  using Factory = ZSoundEmitter* (*)(); // a new emitter: no sounds, not playing, no owner; or null

  virtual ~ZSoundEmitter() = default;          // releases the emitter's sounds and unbinds its script object
  virtual ZPythonObject GetPyObject() = 0;     // the emitter's script object
  virtual void SetOwner(ZGraphObjectBase* owner) = 0; // the object whose fog-of-war visibility mutes it
  virtual bool IsPlaying() const = 0;          // the playing flag
  virtual void SetPos(const ZVector3& position) = 0; // while playing, moves the current sound there
  virtual void Update(float seconds) = 0;      // the per-frame tick with the game-time step
  virtual void Play(int flag) = 0;             // starts the emitter (picks one of its sounds)
  virtual void Stop() = 0;                     // stops the current sound

  static void SetFactory(Factory factory) { FactoryFunction() = factory; } // installs the maker (null: none)
  static ZSoundEmitter* Create() { return FactoryFunction() ? FactoryFunction()() : nullptr; } // a new emitter, null without a maker

private:
  static Factory& FactoryFunction() {
    static Factory factory = nullptr;
    return factory;
  }
};
