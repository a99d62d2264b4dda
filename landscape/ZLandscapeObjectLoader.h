// How the random-map builder loads its models: the game installs a loader over
// its resource table; the builder only keeps what it returns.
#pragma once

#include "core/ZString.h"

class ZResource;

class ZLandscapeObjectLoader {
public:
  virtual ~ZLandscapeObjectLoader() = default;
  virtual ZResource* LoadGraphObject(const ZString& name) = 0; // the model with one reference for the caller, or null
};
