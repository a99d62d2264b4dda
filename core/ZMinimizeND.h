// Derivative-free minimiser of a float function of n variables inside a box:
// Powell's direction-set method, each line searched with Minimize1D.
#pragma once

#include "core/ZMinimize1D.h"

#include <vector>

class MinimizeND {
public:
  using FunctionType = float (*)(const float* x, void* userData);

  int Dimensions;
  FunctionType Function;
  int MaxIterations;
  void* UserData;
  Minimize1D LineMinimizer; // evaluates Function along the current line; its user data is this minimiser

  MinimizeND(int dimensions, FunctionType function, int maxLevel, int maxBracket, int maxIterations,
             void* userData); // asserts when dimensions < 1 or the function is null
  MinimizeND(const MinimizeND&) = delete;
  MinimizeND& operator=(const MinimizeND&) = delete;

  // Minimum inside [boxMin, boxMax] from the initial point (n floats each). Line intervals always
  // contain t = 0, so a start outside the box is only moved along directions that lead inwards or
  // stay. Without dimensions or a function: nothing is written to point, value is FLT_MAX
  // (point = initial when there are dimensions).
  void GetMinimum(const float* boxMin, const float* boxMax, const float* initial, float* point, float& value);

private:
  static float LineFunction(float t, void* userData);
  void SearchCurrentDirection(const float* boxMin, const float* boxMax);

  std::vector<float> DirectionStorage_v; // n + 1 vectors of n floats
  std::vector<float*> Directions_vp;     // the direction set (first n) and the conjugate buffer (last)
  float* CurrentDirection = nullptr;
  std::vector<float> SavedPoint;
  std::vector<float> CurrentPoint;
  float CurrentValue = 0.0f;
  std::vector<float> LinePoint; // scratch point of the line evaluation
};
