#include "audio/ZSoundServices.h"

#include "audio/ZSound.h"
#include "audio/ZSound3D.h"
#include "core/ZAssert.h"
#include "core/ZResourceTable.h"

namespace {

const ZSoundServices* g_Services = nullptr;

} // namespace

const ZSoundServices* ZSoundServices::Set(const ZSoundServices* services) {
  const ZSoundServices* previous = g_Services;
  g_Services = services;
  return previous;
}

const ZSoundServices* ZSoundServices::Get() { return g_Services; }

bool ZSoundServices::SoundEnabled() { return g_Services != nullptr && g_Services->IsSoundEnabled(); }

IDirectSound* ZSoundServices::Device() { return SoundEnabled() ? g_Services->GetDirectSound() : nullptr; }

void ZSoundServices::PrintConsole(const char* line) {
  if (g_Services != nullptr) g_Services->PrintConsoleLine(ZString(line));
}

ZResource* ZSoundResource::CreateSound(std::uint32_t) { return ZSound::Create(); }

ZResource* ZSoundResource::CreateSound3D(std::uint32_t) { return ZSound3D::Create(); }

ZSoundResource* ZSoundResource::LoadByKind(const char* prefix, const char* kind, const ZString& name,
                                           const char* function) {
  ZResourceTable* table = ZResourceTable::GetActive();
  if (table == nullptr) return nullptr;
  ZResource* resource = table->LoadResource((ZString(prefix) + name).c_str(), false, kind);
  ZSoundResource* sound = dynamic_cast<ZSoundResource*>(resource);
  if (sound == nullptr) {
    if (resource != nullptr) resource->Release();
    AssertFailed("snd != NULL", __FILE__, __LINE__, function);
    return nullptr;
  }
  if (!sound->IsLoaded()) sound->Load(name.c_str());
  return sound;
}

ZSoundResource* ZSoundResource::LoadSound(const ZString& name) {
  return LoadByKind("snd_", "sound", name, "ZGameManager::LoadSound");
}

ZSoundResource* ZSoundResource::LoadSound3D(const ZString& name) {
  return LoadByKind("snd3d_", "sound3d", name, "ZGameManager::LoadSound3D");
}
