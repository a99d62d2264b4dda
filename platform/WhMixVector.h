// A position or direction as the software mixer takes it.
#pragma once

struct WhMixVector {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};
