// A material environment whose game time and camera the test sets; installed for
// the lifetime of the object.
#pragma once

#include "render/ZMaterialEnvironment.h"

class ZMaterialTestEnvironment : public ZMaterialEnvironment {
public:
  ZMaterialTestEnvironment() : Previous_p(Set(this)) {}
  ~ZMaterialTestEnvironment() override { Set(Previous_p); }
  ZMaterialTestEnvironment(const ZMaterialTestEnvironment&) = delete;
  ZMaterialTestEnvironment& operator=(const ZMaterialTestEnvironment&) = delete;

  DWORD GetGameTimeMs() const override { return GameTimeMs_ui; }
  bool GetCameraPosition(ZVector3& position) const override {
    if (!HasCamera_b) return false;
    position = Camera;
    return true;
  }

  DWORD GameTimeMs_ui = 0;
  bool HasCamera_b = true;
  ZVector3 Camera;

private:
  const ZMaterialEnvironment* Previous_p;
};
