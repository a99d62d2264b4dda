// The game manager's functions in "gamemodule": scenes, map loading, script timers,
// the resource table, ending the game, key polling and pause. A call whose
// arguments do not parse returns the int 0 and does nothing; after the game's
// shut-down every function does nothing and returns the int 0.
#include "game/ZGameManager.h"

#include "core/ZPyBinding.h"
#include "core/ZPythonInterpreter.h"
#include "core/ZResourceTable.h"
#include "game/ZApplication.h"
#include "scene/ZPyScene.h"
#include "scene/ZScene.h"

namespace {

PyObject* Zero() { return ZPyBinding::Result(ZPythonObject::PyZero); }
PyObject* One() { return ZPyBinding::Result(ZPythonObject::PyOne); }
PyObject* None() { return ZPyBinding::Result(ZPythonObject::PyNone); }

// The game manager while it still runs the game, else null.
ZGameManager* Running() {
  ZGameManager* game = ZGameManager::Instance;
  return game != nullptr && !game->IsShutDown() ? game : nullptr;
}

ZPythonObject Args(PyObject* args) { return ZPythonObject(args); }

PyObject* Py_GetScene(PyObject*, PyObject*) {
  ZGameManager* game = Running();
  if (game == nullptr) return Zero();
  if (game->GetScene() == nullptr) return None();
  return ZPyBinding::Result(game->GetScene()->GetPyObject());
}

PyObject* Py_SetScene(PyObject*, PyObject* args) {
  ZGameManager* game = Running();
  if (game == nullptr) return Zero();
  ZPythonObject scene;
  if (!Args(args).ParseArgs("O", &scene)) return Zero();
  if (scene.GetType() == ZPythonObject::TypeInt && scene.AsInt() == 0) {
    game->SetScene(nullptr);
    return One();
  }
  ZScene* engine = ZPyScene::GetScene(scene.GetObject());
  if (engine == nullptr) return Zero();
  game->SetScene(engine);
  return One();
}

PyObject* Py_LoadScene(PyObject*, PyObject* args) {
  ZGameManager* game = Running();
  if (game == nullptr) return Zero();
  const char* name = nullptr;
  ZPythonObject argument;
  const ZPythonObject tuple = Args(args);
  const BYTE print = ZPythonInterpreter::PrintErrors;
  ZPythonInterpreter::PrintErrors = 0; // the two-argument form may not match
  const bool both = tuple.ParseArgs("sO", &name, &argument);
  ZPythonInterpreter::PrintErrors = print;
  if (!both) {
    argument = ZPythonObject::PyNone;
    if (!tuple.ParseArgs("s", &name)) return Zero();
  }
  const ZString copy(name); // the argument tuple may go during the load
  return game->LoadScene(copy.c_str(), argument) ? One() : Zero();
}

PyObject* Py_SetTimer(PyObject*, PyObject* args) {
  ZGameManager* game = Running();
  if (game == nullptr) return Zero();
  double period = 0.0;
  ZPythonObject callable;
  if (!Args(args).ParseArgs("fO", &period, &callable)) return Zero();
  return ZPyBinding::Result(ZPythonObject(game->SetTimer(static_cast<float>(period), callable)));
}

PyObject* Py_KillTimer(PyObject*, PyObject* args) {
  ZGameManager* game = Running();
  if (game == nullptr) return Zero();
  int id = 0;
  if (!Args(args).ParseArgs("i", &id)) return Zero();
  game->KillTimer(id);
  return One();
}

PyObject* Py_GetResourceTable(PyObject*, PyObject*) {
  ZGameManager* game = Running();
  if (game == nullptr || game->GetResourceTable() == nullptr) return Zero();
  return ZPyBinding::Result(game->GetResourceTable()->GetPyObject());
}

PyObject* Py_HaltGame(PyObject*, PyObject*) {
  ZGameManager* game = Running();
  if (game == nullptr) return Zero();
  game->Dispatcher.SendMessageByName("GT_GENERAL", "GM_HALTGAME", ZPythonObject::PyNone, ZPythonObject::PyNone);
  game->Dispatcher.ClearConsoles();
  return One();
}

PyObject* Py_IsKeyPressed(PyObject*, PyObject* args) {
  ZGameManager* game = Running();
  if (game == nullptr) return Zero();
  int code = 0;
  if (!Args(args).ParseArgs("i", &code)) return Zero();
  return game->IsKeyPressed(code) ? One() : Zero();
}

PyObject* Py_PauseGame(PyObject*, PyObject* args) {
  if (Running() == nullptr) return Zero();
  int flag = 0;
  if (!Args(args).ParseArgs("i", &flag)) return Zero();
  if (ZApplication::Instance != nullptr) ZApplication::Instance->SetPaused(flag == 1);
  return None();
}

PyMethodDef g_GameManagerFunctions[] = {
    {"GameManager_GetScene", Py_GetScene, METH_VARARGS, nullptr},
    {"GameManager_SetScene", Py_SetScene, METH_VARARGS, nullptr},
    {"GameManager_LoadScene", Py_LoadScene, METH_VARARGS, nullptr},
    {"SetTimer", Py_SetTimer, METH_VARARGS, nullptr},
    {"KillTimer", Py_KillTimer, METH_VARARGS, nullptr},
    {"GetResourceTable", Py_GetResourceTable, METH_VARARGS, nullptr},
    {"HaltGame", Py_HaltGame, METH_VARARGS, nullptr},
    {"IsKeyPressed", Py_IsKeyPressed, METH_VARARGS, nullptr},
    {"PauseGame", Py_PauseGame, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

void ZGameManager::RegisterModule() { ZPyBinding::AddModuleFunctions(g_GameManagerFunctions); }
