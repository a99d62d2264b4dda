/*
 * Holds one pointer to the installed services and answers the static queries through it, so sound
 * counts as off until some are set. A sound request turns a name into a prefixed table key, checks
 * that the resource found is a sound, and loads it if needed. FillFromFile copies sample data from
 * an open file into a device buffer.
 */
#include "audio/ZSoundServices.h"

#include "audio/ZSound.h"
#include "audio/ZSound3D.h"
#include "core/ZAssert.h"
#include "core/ZResourceTable.h"
#include "platform/WhDirectSoundBuffer.h"

namespace {

// Not owned: whoever installs services must replace them through Set before destroying them.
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

bool ZSoundResource::FillFromFile(IDirectSoundBuffer* buffer, std::FILE* file, DWORD bytes) {
  if (buffer == nullptr || file == nullptr) return false;
  for (DWORD at = 0; at < bytes;) {
    // The last piece is the remainder: 88,200 bytes go as 65,536, then 22,664.
    const DWORD piece = bytes - at < PieceBytes ? bytes - at : PieceBytes;
    void* part1 = nullptr;
    void* part2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    if (buffer->Lock(at, piece, &part1, &bytes1, &part2, &bytes2, 0) != DS_OK) return false;
    const bool read = std::fread(part1, 1, bytes1, file) == bytes1;
    // Unlocks after a short read too, reporting 0 bytes written, so failure does not leave the
    // buffer locked.
    buffer->Unlock(part1, read ? bytes1 : 0, part2, 0);
    if (!read) return false;
    at += bytes1;
  }
  return true;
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
    // A resource of another type still holds the caller's reference, which would leak on the null
    // return.
    if (resource != nullptr) resource->Release();
    AssertFailed("snd != NULL", __FILE__, __LINE__, function);
    return nullptr;
  }
  // Load gets the bare name; the prefix serves only the table key.
  if (!sound->IsLoaded()) sound->Load(name.c_str());
  return sound;
}

ZSoundResource* ZSoundResource::LoadSound(const ZString& name) {
  return LoadByKind("snd_", "sound", name, "ZGameManager::LoadSound");
}

ZSoundResource* ZSoundResource::LoadSound3D(const ZString& name) {
  return LoadByKind("snd3d_", "sound3d", name, "ZGameManager::LoadSound3D");
}
