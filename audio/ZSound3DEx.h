// An ambient sound emitter: up to 32 3D sounds at one place, of which one plays
// at a time, picked at random, optionally at a random volume and repeated after
// a random pause while the emitter is ticked. Scene objects own emitters (they
// tick them with the game-time step, move them and destroy them); scripts may
// also make free ones ("Sound3DEx_CreateNew", then CreateInnerData), which
// nobody ticks. Volumes are 0 (silent) to 1 (full), times in seconds. Nothing
// plays while sound is off.
#pragma once

#include "core/ZPythonObject.h"
#include "core/ZVector3.h"

#include <cfloat>
#include <cstdint>
#include <memory>

class ZSound3D;
class ZSoundOwner;

class ZSound3DEx {
public:
  static constexpr int MaxSounds = 32;
  static constexpr float NoRepeat = FLT_MIN; // the delay while no repeat is pending (2^-126)
  using Handle = std::shared_ptr<ZSound3DEx* const>; // points at the emitter while it lives, then at null

  ZSound3DEx();                                 // no sounds, not playing, no owner, volume 1, distances 1 and 1e9, times 0 and -1
  virtual ZPythonObject GetPyObject();          // the Sound3DEx script object, made on first use (this emitter holds one reference of it)
  virtual ~ZSound3DEx();                        // releases the sounds (last slot first), unbinds the script object, forgets the owner

  void SetOwner(ZSoundOwner* owner) { Owner_p = owner; } // the object whose fog-of-war visibility silences the emitter (null: none)
  ZSoundOwner* GetOwner() const { return Owner_p; }
  void AddSound(const char* name);              // the 3D sound "snd3d_" + name with the emitter's distances, mute flag and position; refused past 32
  void SetVolume(float v);                      // volume := v; the current sound gets it (0 while the owner is hidden)
  void SetMinMaxDistances(float minimum, float maximum); // for sounds added later
  void SetMinMaxTime(float minimum, float maximum);      // random on; the pause range in seconds (maximum -1: no repeat)
  void SetMinMaxVolume(float minimum, float maximum);    // random on; the volume range
  void SetPosition(const ZVector3& position) { Position = position; } // for sounds added later
  void SetMuteAtMaxDistance(int flag) { MuteAtMaxDist = flag; }        // for sounds added later
  void SetPos(const ZVector3& position);        // while playing: moves the current sound (nothing is stored)
  void Play(bool loop);                         // stops the sound it played before, picks one and plays it (see the .cpp); nothing while sound is off or without sounds
  void Stop();                                  // while sound is on: not playing, the current sound stopped
  bool IsPlaying() const { return Playing_b; }  // the playing flag
  void Update(float seconds);                   // the owner's tick with the game-time step: a pending repeat counts down, the volume is applied again
  float GetMaxSoundLen() const;                 // the longest used slot's length in seconds; 0 without sounds
  Handle GetHandle() const { return Self_p; }   // a handle that turns null when the emitter is destroyed

  int GetCount() const { return Count; }        // used slots
  int GetCurrent() const { return Current; }    // slot playing now, -1 none
  ZSound3D* GetSound(int slot) const;           // the sound in a used slot, else null
  float GetDelay() const { return Delay; }      // seconds to the next play, NoRepeat when none is pending
  bool IsLooping() const { return Loop_b; }     // the current sound loops
  float GetVolume() const { return Volume; }    // the emitter volume

  ZPythonObject ScriptObject; // owns one reference of the script object while bound

private:
  int PickSlot() const;                         // a slot from the shared 15-bit generator, within the used slots
  float HeardVolume(float v) const;             // v, or 0 while the owner is hidden by the fog of war

  ZSoundOwner* Owner_p;
  ZSound3D* Sounds_p[MaxSounds];
  int Count;
  int Current;
  bool Playing_b;
  bool Loop_b;
  float Volume;
  float MinDistance;
  float MaxDistance;
  int MuteAtMaxDist;
  bool Random_b;
  float Delay;
  float MinTime;
  float MaxTime;
  float MinVolume;
  float MaxVolume;
  ZVector3 Position;
  std::shared_ptr<ZSound3DEx*> Self_p;
};
