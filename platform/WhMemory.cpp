/*
 * Wraps glibc's malloc_trim; the 0 asks it to leave no spare space at the top of the heap.
 */
#include "platform/WhMemory.h"

#include <malloc.h>

void WhReturnFreedMemory() { ::malloc_trim(0); }
