// The calls the scene-script fuzz target makes: the Scene table's methods,
// then those of a Billboard and of a Spray, then the target's own steps, each
// named by its place in that one list (a seed's first value). The tests that
// write seeds and the target build the list the same way.
#pragma once

#include "core/ZPythonObject.h"
#include "scene/script/ZPyBillboard.h"
#include "scene/script/ZPyScene.h"
#include "scene/script/ZPySpray.h"

#include <string>
#include <vector>

// Fixture: a step the target runs on its fixture itself, named here.
enum WhSceneScriptReceiver { WhSceneScript_Scene, WhSceneScript_Billboard, WhSceneScript_Spray, WhSceneScript_Fixture };

struct WhSceneScriptMethod {
  WhSceneScriptReceiver Receiver;
  std::string Name;
};

// A step of the target's own after the types' methods: the billboard, placed
// with Set (the arguments), is drawn in a frame of the scene by a render
// callable that deletes the scene.
inline const char* const WhSceneScriptRenderDeletingTheScene = "@RenderDeletingTheScene";

// the methods in the target's order (the interpreter must run)
inline std::vector<WhSceneScriptMethod> WhSceneScriptMethods() {
  std::vector<WhSceneScriptMethod> methods;
  for (PyMethodDef* row = ZPyScene::GetMethods(); row->ml_name != nullptr; ++row)
    methods.push_back({WhSceneScript_Scene, row->ml_name});
  const struct {
    WhSceneScriptReceiver Receiver;
    PyObject* (*Factory)(PyObject*, PyObject*);
  } types[] = {{WhSceneScript_Billboard, &ZPyBillboard::CreateNew}, {WhSceneScript_Spray, &ZPySpray::CreateNew}};
  for (const auto& type : types) {
    const ZPythonObject object = ZPythonObject::Steal(type.Factory(nullptr, nullptr));
    const ZPythonObject names = object.GetAttr("__methods__");
    for (int i = 0; i < names.ListSize(); ++i) {
      const char* name = names.GetListItem(i).AsString();
      if (name != nullptr) methods.push_back({type.Receiver, name});
    }
  }
  // The unit placed and walking on a nodes map that is then rebuilt, loaded again or replaced.
  methods.push_back({WhSceneScript_Fixture, "RebuildNodesMapUnderWalk"});
  methods.push_back({WhSceneScript_Billboard, WhSceneScriptRenderDeletingTheScene});
  return methods;
}

// the place of the receiver's method in that list, or -1
inline int WhSceneScriptMethodIndex(WhSceneScriptReceiver receiver, const std::string& name) {
  const std::vector<WhSceneScriptMethod> methods = WhSceneScriptMethods();
  for (std::size_t i = 0; i < methods.size(); ++i)
    if (methods[i].Receiver == receiver && methods[i].Name == name) return static_cast<int>(i);
  return -1;
}
