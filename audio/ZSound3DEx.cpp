/*
 * Plays one of several 3D sounds at a time for an emitter and repeats it after a random pause.
 * AddSound fills the slots, Play picks one and makes it current, and volume, movement and Stop
 * then act on that slot alone. Update drives the repeats and reapplies the volume, so an emitter
 * that is not ticked plays once per Play call or loops. Distances, position and the mute flag must
 * be set before AddSound to affect the sound it adds.
 */
#include "audio/ZSound3DEx.h"

#include "audio/ZPySound3DEx.h"
#include "audio/ZSound3D.h"
#include "audio/ZSoundOwner.h"
#include "audio/ZSoundServices.h"
#include "core/ZPyBinding.h"
#include "core/ZPythonInterpreter.h"
#include "platform/WhRandom.h"

#include <cmath>

namespace {

// A fraction 0..1 from the shared generator.
float RandomFraction() { return static_cast<float>(ZRand()) / static_cast<float>(ZRAND_MAX); }

} // namespace

ZSound3DEx::ZSound3DEx()
    : Owner_p(nullptr), Sounds_p{}, Count(0), Current(-1), Playing_b(false), Loop_b(false), Volume(1.0f),
      MinDistance(1.0f), MaxDistance(1.0e9f), MuteAtMaxDist(0), Random_b(false), Delay(NoRepeat), MinTime(0.0f),
      MaxTime(-1.0f), MinVolume(1.0f), MaxVolume(1.0f), Self_p(std::make_shared<ZSound3DEx*>(this)) {}

ZPythonObject ZSound3DEx::GetPyObject() {
  if (ScriptObject.GetObject() == nullptr) ScriptObject = ZPythonObject::Steal(ZPySound3DEx::NewBound(this));
  return ScriptObject;
}

ZSound3DEx::~ZSound3DEx() {
  *Self_p = nullptr;
  for (int i = Count - 1; i >= 0; --i) {
    Sounds_p[i]->Release();
    Sounds_p[i] = nullptr;
  }
  Count = 0;
  if (PyObject* object = ScriptObject.GetObject()) {
    // Scripts may keep the script object alive after the emitter is gone, so its pointer back is
    // cleared, but only if it still points here.
    if (ZPyBinding::Inner<ZSound3DEx>(object) == this) reinterpret_cast<ZPyScriptObject*>(object)->Inner_p = nullptr;
  }
  ScriptObject.Clear();
  Owner_p = nullptr;
}

ZSound3D* ZSound3DEx::GetSound(int slot) const { return slot >= 0 && slot < Count ? Sounds_p[slot] : nullptr; }

void ZSound3DEx::AddSound(const char* name) {
  if (Count >= MaxSounds || name == nullptr) return;
  const bool mute = ZSound3D::MuteAtMaxDistance;
  ZSound3D::MuteAtMaxDistance = MuteAtMaxDist != 0;
  ZSoundResource* resource = ZSoundResource::LoadSound3D(ZString(name));
  ZSound3D::MuteAtMaxDistance = mute;
  // A resource of another type is given back at once. An accepted one keeps its reference in the
  // slot until the destructor releases it.
  ZSound3D* sound = dynamic_cast<ZSound3D*>(resource);
  if (sound == nullptr) {
    if (resource != nullptr) resource->Release();
    return;
  }
  sound->SetDistances(MinDistance, MaxDistance);
  sound->SetPos(Position);
  Sounds_p[Count++] = sound;
}

float ZSound3DEx::HeardVolume(float v) const {
  return Owner_p != nullptr && !Owner_p->IsVisibleInFogOfWar() ? 0.0f : v;
}

void ZSound3DEx::SetVolume(float v) {
  // The unmuted value is stored, so the volume comes back once the owner is visible again.
  Volume = v;
  if (ZSound3D* sound = GetSound(Current)) sound->SetVolume(HeardVolume(v));
}

void ZSound3DEx::SetMinMaxDistances(float minimum, float maximum) {
  MinDistance = minimum;
  MaxDistance = maximum;
}

void ZSound3DEx::SetMinMaxTime(float minimum, float maximum) {
  Random_b = true;
  MinTime = minimum;
  MaxTime = maximum;
}

void ZSound3DEx::SetMinMaxVolume(float minimum, float maximum) {
  Random_b = true;
  MinVolume = minimum;
  MaxVolume = maximum;
}

void ZSound3DEx::SetPos(const ZVector3& position) {
  if (!Playing_b) return;
  if (ZSound3D* sound = GetSound(Current)) sound->SetPos(position);
}

int ZSound3DEx::PickSlot() const {
  if (Count == 1) return 0;
  const double r = ZRand();
  // With 4 sounds, a draw at 0.5 of the range gives ceil(2.0) - 1 = slot 1, and one at 0.51 gives
  // ceil(2.04) - 1 = slot 2.
  const int slot = static_cast<int>(std::ceil(r / ZRAND_MAX * Count)) - 1;
  // r = 0 gives -1; the range of the generator never goes past the last slot, but stay inside anyway.
  if (slot < 0) return 0;
  return slot < Count ? slot : Count - 1;
}

void ZSound3DEx::Play(bool loop) {
  if (!ZSoundServices::SoundEnabled() || Count == 0) return;
  const int slot = PickSlot();
  Delay = NoRepeat;
  if (Random_b) {
    loop = false;
    if (MinVolume != MaxVolume) Volume = MinVolume + RandomFraction() * (MaxVolume - MinVolume);
    // The sound's own length is added so that the pause starts when it ends: times 2 to 6, a
    // fraction of 0.5 and a 1500 ms sound give 2 + 2 + 1.5 = 5.5 seconds.
    if (MaxTime != -1.0f)
      Delay = MinTime + RandomFraction() * (MaxTime - MinTime) + static_cast<float>(Sounds_p[slot]->GetSoundLen()) * 0.001f;
  }
  // One sound at a time: an earlier pick that still plays (a loop) would stay
  // out of reach of Stop, the volume, the fog and moves, which all go to the current one.
  if (ZSound3D* previous = GetSound(Current); previous != nullptr && Current != slot) previous->Stop();
  Current = slot;
  Playing_b = true;
  Sounds_p[slot]->SetVolume(HeardVolume(Volume));
  Loop_b = loop;
  Sounds_p[slot]->Play(loop);
}

void ZSound3DEx::Stop() {
  if (!ZSoundServices::SoundEnabled()) return;
  Playing_b = false;
  if (ZSound3D* sound = GetSound(Current)) {
    sound->Stop();
    Current = -1;
  }
}

void ZSound3DEx::Update(float seconds) {
  if (!Playing_b) return;
  // Playing_b stays set after a one-shot sound ends, until Stop, which is what lets the countdown
  // run on to the next Play.
  if (!Loop_b && Delay != NoRepeat) {
    Delay -= seconds;
    if (Delay < 0.0f) Play(false);
  }
  // Every tick, looping or not, so that the fog of war silences and restores the sound at once.
  SetVolume(Volume);
}

float ZSound3DEx::GetMaxSoundLen() const {
  std::uint32_t longest = 0;
  for (int i = 0; i < Count; ++i)
    if (Sounds_p[i]->GetSoundLen() > longest) longest = Sounds_p[i]->GetSoundLen();
  return static_cast<float>(longest * 0.001);
}
