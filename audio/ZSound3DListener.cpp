/*
 * Holds the primary buffer's 3D listener and forwards the position and orientation of the hearing
 * point to it. The constructor fetches the interface and takes the roll-off factor from a script
 * module; if the fetch fails, the pointer stays null and the other methods skip the device.
 * Settings are sent as deferred, so they take effect only with CommitDeferredSettings.
 */
#include "audio/ZSound3DListener.h"

#include "audio/ZSoundServices.h"
#include "core/ZAssert.h"
#include "core/ZPythonInterpreter.h"
#include "core/ZPythonObject.h"
#include "platform/WhDirectSound.h"

#include <cmath>

namespace {

// The roll-off factor of globalscript.S3D_ROLLOFF; the device's default (1) when
// it is missing or no number.
float RolloffFactor() {
  if (ZPythonInterpreter::Instance == nullptr) return 1.0f;
  ZPythonObject global;
  global.ImportModule("globalscript");
  const ZPythonObject value = global.GetAttr("S3D_ROLLOFF");
  if (value.GetType() != ZPythonObject::TypeFloat && value.GetType() != ZPythonObject::TypeInt) return 1.0f;
  return static_cast<float>(value.AsFloat());
}

} // namespace

ZSound3DListener::ZSound3DListener() : Listener_p(nullptr), MinHeight(0.0f) {
  if (!ZSoundServices::SoundEnabled()) return;
  IDirectSoundBuffer* primary = ZSoundServices::Get()->GetPrimaryBuffer();
  void* listener = nullptr;
  // A missing primary buffer is turned into an error code, so it takes the same failure path as a
  // refused query.
  const HRESULT res = primary != nullptr ? primary->QueryInterface(IID_IDirectSound3DListener, &listener) : -1;
  if (res != DS_OK) AssertFailed("Res_hr==DS_OK", __FILE__, __LINE__, "ZSound3DListener::ZSound3DListener");
  Listener_p = res == DS_OK ? static_cast<IDirectSound3DListener*>(listener) : nullptr;
  if (Listener_p == nullptr) {
    AssertFailed("Listener_p", __FILE__, __LINE__, "ZSound3DListener::ZSound3DListener");
    return;
  }
  Listener_p->SetRolloffFactor(RolloffFactor(), DS3D_DEFERRED);
}

ZSound3DListener::~ZSound3DListener() {
  if (Listener_p != nullptr) Listener_p->Release();
}

void ZSound3DListener::SetPosition(const ZVector3& p) {
  if (Listener_p == nullptr) return;
  // With a minimum height of 10, a y of 25 is sent as 16. A new minimum height counts from the
  // next call.
  Listener_p->SetPosition(p.x, p.y - MinHeight + 1.0f, -p.z, DS3D_DEFERRED);
}

void ZSound3DListener::SetOrientation(const ZVector3& front, const ZVector3&) {
  if (Listener_p == nullptr) return;
  Listener_p->SetOrientation(front.x, front.y, front.z, 0.0f, -1.0f, 0.0f, DS3D_DEFERRED);
}

void ZSound3DListener::CommitDeferredSettings() {
  // This also applies the deferred positions and distances that ZSound3D objects have set on their
  // own buffers.
  if (Listener_p != nullptr) Listener_p->CommitDeferredSettings();
}
