/*
 * Gives up one reference; the last one destroys the object itself.
 */
#include "render/ZRefCounted.h"

void ZRefCounted::Release() {
  --RefCount;
  if (RefCount > 0) return;
  delete this;
}
