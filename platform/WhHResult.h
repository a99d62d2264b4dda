// Result codes of the COM-shaped platform objects (sound device, session layer):
// negative values are failures, zero and positive values successes.
#pragma once

#include "platform/WhTypes.h"

using HRESULT = LONG;

#ifndef SUCCEEDED
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#endif
#ifndef FAILED
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#endif

constexpr HRESULT WhMakeHResult(DWORD bits) { return static_cast<HRESULT>(bits); } // the code with these bits
