// A point in window or screen coordinates.
#pragma once

#include "platform/WhTypes.h"

struct POINT {
  LONG x = 0;
  LONG y = 0;
};
