// One filter of a selection rule's OBJECTS_FILTER step: which tests run (flag
// word), the stored value of key 1, the object-type test (mode 0 the unit's
// object type, mode 1 the class id) and the side test's mode.
#pragma once

#include <cstdint>

enum : std::int32_t {
  FILTER_VALUE = 1,     // key 1: an int, stored
  FILTER_TYPE = 2,      // key 2: [mode, value]
  FILTER_SIDE = 4,      // key 4: the side mode
  FILTER_EQUAL = 8,     // the type test asks for equality, the side test for a shared group bit (mode 1) or none (mode 2)
  FILTER_NOT_EQUAL = 16 // (without 8) the opposite tests
};

struct ZObjectsFilter {
  std::int32_t Flags = 0;
  std::int32_t Value1 = 0;
  std::int32_t TypeTestMode = 0;
  std::int32_t TypeTestValue = 0;
  std::int32_t SideMode = 0;
};
