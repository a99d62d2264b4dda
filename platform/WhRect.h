// A rectangle in window or screen coordinates: left and top inside, right and bottom past it.
#pragma once

#include "platform/WhTypes.h"

struct RECT {
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;
};
