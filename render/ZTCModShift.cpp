/*
 * Adds constant offsets straight to the matrix translation, without a matrix product.
 */
#include "render/ZTCModShift.h"

#include "core/ZMatrix4.h"

void ZTCModShift::Apply(ZMatrix4* M) const {
  if (M == nullptr) return;
  M->m[12] += U;
  M->m[13] += V;
}
