// What the scene's script-type tests share: "gamemodule" started once for the
// test program with the Scene type and the types the tests register first, and
// the evaluation of expressions in "__main__" of the real interpreter.
#pragma once

#include "core/ZMessageDispatcher.h"
#include "scene/ZPyScene.h"
#include "tests/fixtures/WhScriptEval.h"

#include <gtest/gtest.h>
#include <string>

namespace WhSceneScript {

using WhScriptEval::Eval;
using WhScriptEval::MainDict;
using WhScriptEval::RunScript;

inline int EvalInt(const std::string& expression) { return Eval(expression).AsInt(); }
inline double EvalFloat(const std::string& expression) { return Eval(expression).AsFloat(); }
inline bool True(const std::string& expression) { return EvalInt("int(bool(" + expression + "))") == 1; }

// Runs the registrations (module slots of the types under test), then starts
// "gamemodule" with the Scene slot.
class Environment : public ::testing::Environment {
public:
  explicit Environment(void (*registrations)()) : Registrations(registrations) {}
  void SetUp() override {
    if (Registrations != nullptr) Registrations();
    ASSERT_TRUE(WhScriptEval::StartGameModule(ZGameModuleSlot_Scene, &ZPyScene::InitModule));
  }

private:
  void (*Registrations)();
};

inline ::testing::Environment* AddEnvironment(void (*registrations)() = nullptr) { // once per test program
  return ::testing::AddGlobalTestEnvironment(new Environment(registrations));
}

} // namespace WhSceneScript
