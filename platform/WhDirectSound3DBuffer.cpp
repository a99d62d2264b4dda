/*
 * Sets and reads the 3D values of a secondary buffer's voice. The setters check their numbers and
 * go through Change, which writes the deferred set and, for an immediate call, copies the value on
 * to the voice. Deferred values wait behind a bit in Pending3D for the listener's commit. The
 * getters read the voice, so a value still waiting does not show. The device mutex guards these
 * accesses, and the reference held on the buffer keeps its state alive.
 */
#include "platform/WhDirectSound3DBuffer.h"

#include "platform/WhDirectSoundBuffer.h"
#include "platform/WhSoundDevice.h"

#include <cmath>

IDirectSound3DBuffer::IDirectSound3DBuffer(IDirectSoundBuffer* buffer) : Buffer_p(buffer) {
  Buffer_p->AddRef();
}

IDirectSound3DBuffer::~IDirectSound3DBuffer() {
  Buffer_p->Release();
}

DWORD IDirectSound3DBuffer::AddRef() {
  return ++Refs;
}

DWORD IDirectSound3DBuffer::Release() {
  const DWORD left = --Refs;
  if (left == 0) delete this;
  return left;
}

// Only the argument that belongs to the setting is used; the callers pass zeros for the others.
HRESULT IDirectSound3DBuffer::Change(DWORD setting, DWORD apply, double value, DWORD mode, float x, float y,
                                     float z) {
  if (apply != DS3D_IMMEDIATE && apply != DS3D_DEFERRED) return DSERR_INVALIDPARAM;
  WhSoundDevice& device = *Buffer_p->Device_p;
  std::lock_guard<std::mutex> hold(device.Mutex());
  WhSoundBufferState& s = *Buffer_p->State_p;
  WhSound3DSettings& d = s.Deferred3D;
  // The deferred set is written for immediate calls too, so it holds the newest value whichever
  // way it was given.
  switch (setting) {
  case WhSound3D_Position: d.Position = {x, y, z}; break;
  case WhSound3D_MinDistance: d.MinDistance = value; break;
  case WhSound3D_MaxDistance: d.MaxDistance = value; break;
  case WhSound3D_Mode: d.Mode = mode; break;
  }
  if (apply == DS3D_DEFERRED) {
    // The bits add up: a deferred position followed by a deferred mode leaves both waiting.
    s.Pending3D |= setting;
    return DS_OK;
  }
  // An immediate call replaces an earlier deferred one of the same setting. After a deferred
  // minimum distance of 5 and an immediate 2, both copies hold 2 and the bit is clear, so a later
  // commit cannot bring back the 5.
  s.Pending3D &= ~setting;
  switch (setting) {
  case WhSound3D_Position: s.Voice.Position3D = d.Position; break;
  case WhSound3D_MinDistance: s.Voice.MinDistance = d.MinDistance; break;
  case WhSound3D_MaxDistance: s.Voice.MaxDistance = d.MaxDistance; break;
  case WhSound3D_Mode: s.Voice.Mode3D = d.Mode; break;
  }
  return DS_OK;
}

HRESULT IDirectSound3DBuffer::SetPosition(float x, float y, float z, DWORD apply) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return DSERR_INVALIDPARAM;
  return Change(WhSound3D_Position, apply, 0.0, 0, x, y, z);
}

HRESULT IDirectSound3DBuffer::SetMinDistance(float distance, DWORD apply) {
  if (!std::isfinite(distance) || distance < 0.0f) return DSERR_INVALIDPARAM;
  return Change(WhSound3D_MinDistance, apply, distance, 0, 0, 0, 0);
}

HRESULT IDirectSound3DBuffer::SetMaxDistance(float distance, DWORD apply) {
  if (!std::isfinite(distance) || distance < 0.0f) return DSERR_INVALIDPARAM;
  return Change(WhSound3D_MaxDistance, apply, distance, 0, 0, 0, 0);
}

HRESULT IDirectSound3DBuffer::SetMode(DWORD mode, DWORD apply) {
  // The mode is unsigned, so one upper bound covers the range.
  if (mode > DS3DMODE_DISABLE) return DSERR_INVALIDPARAM;
  return Change(WhSound3D_Mode, apply, 0.0, mode, 0, 0, 0);
}

HRESULT IDirectSound3DBuffer::GetPosition(D3DVECTOR* position) {
  if (position == nullptr) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> hold(Buffer_p->Device_p->Mutex());
  const WhMixVector& p = Buffer_p->State_p->Voice.Position3D;
  *position = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
  return DS_OK;
}

HRESULT IDirectSound3DBuffer::GetMinDistance(float* distance) {
  if (distance == nullptr) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> hold(Buffer_p->Device_p->Mutex());
  *distance = static_cast<float>(Buffer_p->State_p->Voice.MinDistance);
  return DS_OK;
}

HRESULT IDirectSound3DBuffer::GetMaxDistance(float* distance) {
  if (distance == nullptr) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> hold(Buffer_p->Device_p->Mutex());
  *distance = static_cast<float>(Buffer_p->State_p->Voice.MaxDistance);
  return DS_OK;
}

HRESULT IDirectSound3DBuffer::GetMode(DWORD* mode) {
  if (mode == nullptr) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> hold(Buffer_p->Device_p->Mutex());
  *mode = Buffer_p->State_p->Voice.Mode3D;
  return DS_OK;
}
