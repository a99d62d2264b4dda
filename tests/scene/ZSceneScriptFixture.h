// What the scene's script-type tests share: "gamemodule" started once for the
// test program with the Scene type and the types the tests register first, and
// the evaluation of expressions in "__main__" of the real interpreter.
#pragma once

#include "core/ZMessageDispatcher.h"
#include "scene/ZPyScene.h"
#include "tests/fixtures/WhScriptEnvironment.h"

#include <gtest/gtest.h>
#include <string>

namespace WhSceneScript {

using WhScriptEval::Eval;
using WhScriptEval::EvalInt;
using WhScriptEval::MainDict;
using WhScriptEval::RunScript;

inline double EvalFloat(const std::string& expression) { return Eval(expression).AsFloat(); }
inline bool True(const std::string& expression) { return EvalInt("int(bool(" + expression + "))") == 1; }

// Once per test program: runs the registrations (module slots of the types
// under test), starts "gamemodule" with the Scene slot, then runs what the
// program sets up in the started interpreter.
inline ::testing::Environment* AddEnvironment(void (*registrations)() = nullptr, void (*started)() = nullptr) {
  return WhScriptEval::AddEnvironment([registrations, started] {
    if (registrations != nullptr) registrations();
    ASSERT_TRUE(WhScriptEval::StartGameModule(ZGameModuleSlot_Scene, &ZPyScene::InitModule));
    if (started != nullptr) started();
  });
}

} // namespace WhSceneScript
