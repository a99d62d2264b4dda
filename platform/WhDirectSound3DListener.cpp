/*
 * Sets and reads the position, orientation and roll-off of the device's one listener, reached
 * through the primary buffer. A setter checks its arguments, then writes DeferredListener under
 * the device mutex. It either marks the setting in PendingListener or copies it to Listener at
 * once, and the getters read only Listener. CommitDeferredSettings hands over to the device, which
 * applies what is waiting.
 */
#include "platform/WhDirectSound3DListener.h"

#include "platform/WhDirectSoundBuffer.h"
#include "platform/WhSoundDevice.h"

#include <cmath>

namespace {

D3DVECTOR ToVector(const WhMixVector& v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

} // namespace

IDirectSound3DListener::IDirectSound3DListener(IDirectSoundBuffer* primary) : Primary_p(primary) {
  // The reference keeps the primary buffer alive, and with it the device pointer that the methods
  // below go through.
  Primary_p->AddRef();
}

IDirectSound3DListener::~IDirectSound3DListener() {
  Primary_p->Release();
}

DWORD IDirectSound3DListener::AddRef() {
  return ++Refs;
}

DWORD IDirectSound3DListener::Release() {
  const DWORD left = --Refs;
  if (left == 0) delete this;
  return left;
}

HRESULT IDirectSound3DListener::SetPosition(float x, float y, float z, DWORD apply) {
  if (apply != DS3D_IMMEDIATE && apply != DS3D_DEFERRED) return DSERR_INVALIDPARAM;
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return DSERR_INVALIDPARAM;
  WhSoundDevice& d = *Primary_p->Device_p;
  std::lock_guard<std::mutex> hold(d.Mutex());
  d.DeferredListener.Position = {x, y, z};
  if (apply == DS3D_DEFERRED) {
    d.PendingListener |= WhSoundListener_Position;
    return DS_OK;
  }
  // Clearing the bit drops an earlier deferred position, which this call has just overwritten.
  d.PendingListener &= ~WhSoundListener_Position;
  d.Listener.Position = d.DeferredListener.Position;
  return DS_OK;
}

HRESULT IDirectSound3DListener::SetOrientation(float frontX, float frontY, float frontZ, float topX, float topY,
                                               float topZ, DWORD apply) {
  if (apply != DS3D_IMMEDIATE && apply != DS3D_DEFERRED) return DSERR_INVALIDPARAM;
  const float all[6] = {frontX, frontY, frontZ, topX, topY, topZ};
  for (float f : all)
    if (!std::isfinite(f)) return DSERR_INVALIDPARAM;
  // Products of large floats could overflow a float, so the vectors are widened to double first.
  const double fx = frontX, fy = frontY, fz = frontZ, tx = topX, ty = topY, tz = topZ;
  // The cross product of top and front has the length |top| * |front| * sin(angle). Front (0,0,1)
  // with top (0,1,0) gives (1,0,0), and 1 passes the test below. Front (0,0,1) with top (0,0,2)
  // gives zero, which is not above 2e-6, so the call is refused.
  const double cx = ty * fz - tz * fy, cy = tz * fx - tx * fz, cz = tx * fy - ty * fx;
  const double frontLen = std::sqrt(fx * fx + fy * fy + fz * fz), topLen = std::sqrt(tx * tx + ty * ty + tz * tz);
  // Parallel (or zero) vectors leave no sideways axis to pan along.
  if (!(std::sqrt(cx * cx + cy * cy + cz * cz) > 1e-6 * frontLen * topLen)) return DSERR_INVALIDPARAM;
  WhSoundDevice& d = *Primary_p->Device_p;
  std::lock_guard<std::mutex> hold(d.Mutex());
  // Both vectors change under one lock, so a reader never gets the front of one call with the top
  // of another.
  d.DeferredListener.Front = {fx, fy, fz};
  d.DeferredListener.Top = {tx, ty, tz};
  if (apply == DS3D_DEFERRED) {
    d.PendingListener |= WhSoundListener_Orientation;
    return DS_OK;
  }
  d.PendingListener &= ~WhSoundListener_Orientation;
  d.Listener.Front = d.DeferredListener.Front;
  d.Listener.Top = d.DeferredListener.Top;
  return DS_OK;
}

HRESULT IDirectSound3DListener::SetRolloffFactor(float factor, DWORD apply) {
  if (apply != DS3D_IMMEDIATE && apply != DS3D_DEFERRED) return DSERR_INVALIDPARAM;
  // The test is negated so that NaN, which fails both comparisons, is refused too.
  if (!(factor >= DS3D_MINROLLOFFFACTOR && factor <= DS3D_MAXROLLOFFFACTOR)) return DSERR_INVALIDPARAM;
  WhSoundDevice& d = *Primary_p->Device_p;
  std::lock_guard<std::mutex> hold(d.Mutex());
  d.DeferredListener.RolloffFactor = factor;
  if (apply == DS3D_DEFERRED) {
    d.PendingListener |= WhSoundListener_Rolloff;
    return DS_OK;
  }
  d.PendingListener &= ~WhSoundListener_Rolloff;
  d.Listener.RolloffFactor = factor;
  return DS_OK;
}

HRESULT IDirectSound3DListener::CommitDeferredSettings() {
  WhSoundDevice& d = *Primary_p->Device_p;
  std::lock_guard<std::mutex> hold(d.Mutex());
  // The mutex is already held for this call, so to its other users the waiting settings change in
  // one step.
  d.CommitDeferred();
  return DS_OK;
}

HRESULT IDirectSound3DListener::GetPosition(D3DVECTOR* position) {
  if (position == nullptr) return DSERR_INVALIDPARAM;
  WhSoundDevice& d = *Primary_p->Device_p;
  std::lock_guard<std::mutex> hold(d.Mutex());
  *position = ToVector(d.Listener.Position);
  return DS_OK;
}

HRESULT IDirectSound3DListener::GetOrientation(D3DVECTOR* front, D3DVECTOR* top) {
  // Both pointers are required; with one missing, neither vector is written.
  if (front == nullptr || top == nullptr) return DSERR_INVALIDPARAM;
  WhSoundDevice& d = *Primary_p->Device_p;
  std::lock_guard<std::mutex> hold(d.Mutex());
  *front = ToVector(d.Listener.Front);
  *top = ToVector(d.Listener.Top);
  return DS_OK;
}

HRESULT IDirectSound3DListener::GetRolloffFactor(float* factor) {
  if (factor == nullptr) return DSERR_INVALIDPARAM;
  WhSoundDevice& d = *Primary_p->Device_p;
  std::lock_guard<std::mutex> hold(d.Mutex());
  *factor = static_cast<float>(d.Listener.RolloffFactor);
  return DS_OK;
}
