/*
 * Samples a function at both ends and a start point, then narrows towards the lowest value. Three
 * points and their curvature choose the next step: the half with the lower end, both halves when
 * the ends tie, or parabola fitting when an upward curve has its middle below two unequal ends.
 * The steps return nothing; they report through Offer into TMin and FMin, which GetMinimum resets
 * and reads back.
 */
#include "core/ZMinimize1D.h"

#include "core/ZAssert.h"

#include <cfloat>
#include <cmath>

Minimize1D::Minimize1D(FunctionType function, int maxLevel, int maxBracket, void* userData)
    : Function(function), MaxLevel(maxLevel), MaxBracket(maxBracket), UserData(userData) {
  if (Function == nullptr) AssertFailed("oF", "ZMinimize1D.cpp", 9, "Minimize1D::Minimize1D");
}

void Minimize1D::GetMinimum(float t0, float t1, float tInitial, float& tMin, float& fMin) {
  if (!(t0 <= tInitial && tInitial <= t1)) {
    AssertFailed("fT0 <= fTInitial && fTInitial <= fT1", "ZMinimize1D.cpp", 19, "Minimize1D::GetMinimum");
  }
  // The object is reused for many searches, so an earlier, lower result must not survive into this
  // one.
  TMin = FLT_MAX;
  FMin = FLT_MAX;
  if (Function == nullptr) {
    tMin = tInitial;
    fMin = FLT_MAX;
    return;
  }
  const float f0 = Function(t0, UserData);
  const float fm = Function(tInitial, UserData);
  const float f1 = Function(t1, UserData);
  ThreePointStep(t0, f0, tInitial, fm, t1, f1, MaxLevel);
  tMin = TMin;
  fMin = FMin;
}

void Minimize1D::Offer(float t, float f) {
  if (f < FMin) {
    TMin = t;
    FMin = f;
  }
}

void Minimize1D::ThreePointStep(float t0, float f0, float tm, float fm, float t1, float f1, int level) {
  Offer(t0, f0);
  Offer(tm, fm);
  Offer(t1, f1);
  if (level <= 0) return;
  --level;

  // Upwards: the parabola through the three points opens upwards.
  StepOn(t0, f0, tm, fm, t1, f1, (t1 - tm) * (f0 - fm) > (tm - t0) * (fm - f1), level);
}

void Minimize1D::TwoPointStep(float t0, float f0, float t1, float f1, int level) {
  Offer(t0, f0);
  Offer(t1, f1);
  if (level <= 0) return;
  --level;

  const float tm = (t0 + t1) / 2.0f;
  const float fm = Function(tm, UserData);

  StepOn(t0, f0, tm, fm, t1, f1, f0 - 2.0f * fm + f1 > 0.0f, level);
}

void Minimize1D::StepOn(float t0, float f0, float tm, float fm, float t1, float f1, bool upwards, int level) {
  if (upwards) {
    if (f0 < f1) {
      if (fm >= f0) TwoPointStep(t0, f0, tm, fm, level);
      else GetBracketedMinimum(t0, f0, tm, fm, t1, f1, level);
    } else if (f0 > f1) {
      if (fm >= f1) TwoPointStep(tm, fm, t1, f1, level);
      else GetBracketedMinimum(t0, f0, tm, fm, t1, f1, level);
    } else {
      // Tied ends give no preference, so the work doubles here: a constant function with MaxLevel
      // 3 costs 3 + 2 x 3 = 9 evaluations.
      TwoPointStep(t0, f0, tm, fm, level);
      TwoPointStep(tm, fm, t1, f1, level);
    }
    return;
  }
  if (f0 < f1) {
    TwoPointStep(t0, f0, tm, fm, level);
  } else if (f0 > f1) {
    TwoPointStep(tm, fm, t1, f1, level);
  } else {
    TwoPointStep(t0, f0, tm, fm, level);
    TwoPointStep(tm, fm, t1, f1, level);
  }
}

void Minimize1D::GetBracketedMinimum(float t0, float f0, float tm, float fm, float t1, float f1, int level) {
  for (int i = 0; i < MaxBracket; ++i) {
    Offer(tm, fm);
    if (std::fabs(t1 - t0) <= 0.0002f * std::fabs(tm) + 1e-8f) break;

    const float r = (t1 - tm) * (f0 - fm);
    const float q = (t0 - tm) * (f1 - fm);
    // r - q is the divisor below; it nears zero when the three points are almost in line.
    if (std::fabs(r - q) < 1e-8f) break;

    // Vertex of the parabola through the three points. With (0, 1), (0.5, 0.25), (3, 4): r =
    // 1.875, q = -1.875, so tv = 0.5 + 0.5 x 3.75 / 3.75 = 1.
    const float tv = tm + 0.5f * ((t1 - tm) * r - (t0 - tm) * q) / (r - q);
    if (!(t0 <= tv && tv <= t1)) {
      AssertFailed("fT0 <= fTv && fTv <= fT1", "ZMinimize1D.cpp", 225, "Minimize1D::GetBracketedMinimum");
    }
    const float fv = Function(tv, UserData);

    // The lower of tv and tm becomes the middle and the other an end, so the middle stays below
    // both ends.
    if (tv < tm) {
      if (fv < fm) {
        t1 = tm;
        f1 = fm;
        tm = tv;
        fm = fv;
      } else {
        t0 = tv;
        f0 = fv;
      }
    } else if (tv > tm) {
      if (fv < fm) {
        t0 = tm;
        f0 = fm;
        tm = tv;
        fm = fv;
      } else {
        t1 = tv;
        f1 = fv;
      }
    } else {
      // The vertex fell on tm and gives no new point, so both halves are subdivided with the
      // levels left.
      TwoPointStep(t0, f0, tm, fm, level);
      TwoPointStep(tm, fm, t1, f1, level);
    }
  }
}
