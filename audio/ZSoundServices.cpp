#include "audio/ZSoundServices.h"

namespace {

const ZSoundServices* g_Services = nullptr;
ZSoundResource::Creator g_SoundCreator = nullptr;
ZSoundResource::Creator g_Sound3DCreator = nullptr;

} // namespace

const ZSoundServices* ZSoundServices::Set(const ZSoundServices* services) {
  const ZSoundServices* previous = g_Services;
  g_Services = services;
  return previous;
}

const ZSoundServices* ZSoundServices::Get() { return g_Services; }

bool ZSoundServices::SoundEnabled() { return g_Services != nullptr && g_Services->IsSoundEnabled(); }

void ZSoundResource::SetSoundCreator(Creator creator) { g_SoundCreator = creator; }

void ZSoundResource::SetSound3DCreator(Creator creator) { g_Sound3DCreator = creator; }

ZResource* ZSoundResource::CreateSound(std::uint32_t) { return g_SoundCreator ? g_SoundCreator() : nullptr; }

ZResource* ZSoundResource::CreateSound3D(std::uint32_t) { return g_Sound3DCreator ? g_Sound3DCreator() : nullptr; }
