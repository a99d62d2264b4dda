// Derivative-free minimiser of a float function of one variable on an interval:
// recursive subdivision with parabolic interpolation inside brackets.
#pragma once

class Minimize1D {
public:
  using FunctionType = float (*)(float t, void* userData);

  FunctionType Function;
  int MaxLevel;      // depth of the recursive subdivision
  int MaxBracket;    // parabolic steps inside one bracket at most
  float TMin = 0.0f; // best point seen so far
  float FMin = 0.0f; // its value
  void* UserData;

  Minimize1D(FunctionType function, int maxLevel, int maxBracket, void* userData); // asserts when the function is null

  // Minimum on [t0, t1] from tInitial (asserts and goes on when tInitial lies outside). The best
  // point keeps the first of equal values. Without a function: tMin = tInitial, fMin = FLT_MAX.
  void GetMinimum(float t0, float t1, float tInitial, float& tMin, float& fMin);

private:
  void Offer(float t, float f);
  void ThreePointStep(float t0, float f0, float tm, float fm, float t1, float f1, int level);
  void TwoPointStep(float t0, float f0, float t1, float f1, int level);
  void StepOn(float t0, float f0, float tm, float fm, float t1, float f1, bool upwards, int level); // on from three points: the bracketed minimum, or the half (or halves) toward the lower end
  void GetBracketedMinimum(float t0, float f0, float tm, float fm, float t1, float f1, int level);
};
