// For the audio test programs that run scripts: the interpreter and "gamemodule"
// with the Sound3DEx slot, started once before the program's first test.
#pragma once

#include "audio/ZPySound3DEx.h"
#include "tests/fixtures/WhScriptEnvironment.h"

// Registered by each program that includes this header.
inline const auto* const g_AudioScriptEnvironment =
    WhScriptEval::AddGameModuleEnvironment(ZGameModuleSlot_Sound3DEx, &ZPySound3DEx::InitModule);
