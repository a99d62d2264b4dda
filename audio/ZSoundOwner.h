// What an ambient emitter asks of the scene object that owns it: whether the
// object can be seen through the fog of war. A hidden owner silences its
// emitters. The owner ticks its emitters, moves them with itself and destroys
// them with itself; an emitter never outlives its owner.
#pragma once

class ZSoundOwner {
public:
  virtual bool IsVisibleInFogOfWar() const = 0; // false: the owner's emitters play at volume 0

protected:
  ~ZSoundOwner() = default;
};
