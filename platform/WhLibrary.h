// Loading shared libraries at run time.
#pragma once

#include "platform/WhTypes.h"

HMODULE LoadLibraryA(const char* name); // a "X.dll" name loads "libX.so" (beside the executable first, then the loader's path); null on failure
void* GetProcAddress(HMODULE module, const char* symbol); // the symbol's address, or null
BOOL FreeLibrary(HMODULE module);       // drops one load of the library
