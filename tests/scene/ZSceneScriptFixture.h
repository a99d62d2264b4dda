// What the scene's script-type tests share: "gamemodule" started once for the
// test program with the Scene type and the types the tests register first, and
// the evaluation of expressions in "__main__" of the real interpreter.
#pragma once

#include "core/ZArchiveCodec.h"
#include "core/ZChunkFile.h"
#include "core/ZMessageDispatcher.h"
#include "scene/script/ZPyScene.h"
#include "tests/fixtures/WhScriptEnvironment.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/scene/ZSceneScriptCalls.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <string>

namespace WhSceneScript {

using WhScriptEval::Eval;
using WhScriptEval::EvalInt;
using WhScriptEval::MainDict;
using WhScriptEval::RunScript;

inline double EvalFloat(const std::string& expression) { return Eval(expression).AsFloat(); }
inline bool True(const std::string& expression) { return EvalInt("int(bool(" + expression + "))") == 1; }

// A new scene with its inner data, bound to "s" in "__main__"; null (the error
// printed) when the script failed.
inline ZScene* NewScriptScene() {
  if (!RunScript("import gamemodule\ns = gamemodule.Scene_CreateNew()\ns.CreateInnerData()\n")) return nullptr;
  return ZPyScene::GetScene(Eval("s").GetObject());
}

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

// A call of the scene-script fuzz target, kept as its seed: the method's place
// in the target's list, then the arguments, each an expression evaluated here
// ("@scene", "@ball", "@unit", "@none" stand for the target's fixture objects).
inline void WriteFuzzSeed(const char* name, WhSceneScriptReceiver receiver, const std::string& method,
                          std::initializer_list<const char*> arguments) {
  const int index = WhSceneScriptMethodIndex(receiver, method);
  ASSERT_GE(index, 0) << method;
  WhTempFolder folder;
  const std::string path = folder.File("seed.bin");
  {
    ZChunkFile file;
    ASSERT_TRUE(file.Open(path.c_str(), 3, false));
    ASSERT_TRUE(ZArchiveCodec::SavePythonObject(file, ZPythonObject(index)));
    for (const char* argument : arguments) ASSERT_TRUE(ZArchiveCodec::SavePythonObject(file, Eval(argument)));
    file.Close();
  }
  WhWriteFuzzSeed("scene_script", name, WhTempFolder::Read(path));
}

} // namespace WhSceneScript
