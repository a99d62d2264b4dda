/*
 * Acts as the sound owner of its own emitter, answering visibility queries from the attached scene
 * object.
 */
#include "scene/world/ZSceneSoundEmitter.h"

#include "scene/mesh/ZGraphObjectBase.h"

ZSceneSoundEmitter::~ZSceneSoundEmitter() {
  if (Emitter.IsPlaying()) Emitter.Stop();
  // Emitter outlives this body, so its link to the half-destroyed owner is cut first.
  Emitter.SetOwner(nullptr);
}

void ZSceneSoundEmitter::Install() { ZSoundEmitter::SetFactory(&ZSceneSoundEmitter::Create); }

void ZSceneSoundEmitter::SetOwner(ZGraphObjectBase* owner) {
  Owner_p = owner;
  Emitter.SetOwner(owner != nullptr ? static_cast<ZSoundOwner*>(this) : nullptr);
}

bool ZSceneSoundEmitter::IsVisibleInFogOfWar() const { return Owner_p == nullptr || Owner_p->IsVisibleInFogOfWar(); }
