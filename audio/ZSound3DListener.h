// The 3D sound listener, moved with the scene camera's eye: position (with the
// minimum height lifted off and z negated for the sound device), orientation and
// the commit of every deferred 3D setting once a frame. It holds the primary
// buffer's listener only while sound is on; without it every operation does
// nothing.
#pragma once

#include "core/ZVector3.h"

class IDirectSound3DListener;

class ZSound3DListener {
public:
  ZSound3DListener();  // while sound is on: the primary buffer's listener, roll-off from globalscript.S3D_ROLLOFF (deferred)
  ~ZSound3DListener(); // releases the listener
  ZSound3DListener(const ZSound3DListener&) = delete;
  ZSound3DListener& operator=(const ZSound3DListener&) = delete;

  void SetPosition(const ZVector3& p);                      // (p.x, p.y - minimum height + 1, -p.z), deferred
  void SetOrientation(const ZVector3& front, const ZVector3& second); // front as given, top (0, -1, 0), deferred; second unused
  void SetMinHeight(float h) { MinHeight = h; }             // the height SetPosition measures from
  float GetMinHeight() const { return MinHeight; }          // that height
  void CommitDeferredSettings();                            // applies every deferred 3D setting
  bool HasListener() const { return Listener_p != nullptr; } // the device's listener is held

private:
  IDirectSound3DListener* Listener_p;
  float MinHeight;
};
