// Axis-aligned box: minimum and maximum corners. A new box is empty (minimum
// +FLT_MAX, maximum -FLT_MAX) so that the first point added sets both.
#pragma once

#include "core/ZVector3.h"

#include <cfloat>

class ZAxisAlignedBox {
public:
  ZVector3 Min{FLT_MAX, FLT_MAX, FLT_MAX};
  ZVector3 Max{-FLT_MAX, -FLT_MAX, -FLT_MAX};

  constexpr ZAxisAlignedBox() = default; // the empty box
  constexpr ZAxisAlignedBox(const ZVector3& mn, const ZVector3& mx) : Min(mn), Max(mx) {}

  void Clear();                                   // back to the empty box
  bool IsEmpty() const;                           // true while some minimum component exceeds its maximum
  void AddPoint(const ZVector3& p);               // lowers each minimum component the point is strictly below, raises each maximum it is strictly above
  void AddBox(const ZAxisAlignedBox& b);          // grows to hold b; an empty b changes nothing
  bool ContainsPoint(const ZVector3& p) const;    // Min <= p <= Max in every component; false for the empty box
  ZVector3 GetCenter() const;                     // middle of Min and Max; (0, 0, 0) for the empty box
  ZVector3 GetSize() const;                       // Max - Min; (0, 0, 0) for the empty box
};
