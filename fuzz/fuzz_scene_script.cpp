// Fuzz target for the argument handling of the Scene script type and of the
// scene's Billboard and Spray types: the input is decoded as up to eight values
// in the archive's encoding; the first picks one of the methods of the three
// types (in the order of WhSceneScriptMethods), the others are its arguments
// (the strings "@scene", "@ball", "@unit" and "@none" stand for a Scene script
// object, a placed graph object, a unit and None). Each input gets a fresh
// scene with a small loaded map, two placed objects and a unit (no GL), a
// billboard and an emitting point spray, and the call runs through the real
// interpreter; a spray called then steps three seconds; then the scene is
// deleted. The target's own step RebuildNodesMapUnderWalk takes (how, cell
// size, x, z): the unit is placed and directed on a nodes map of cell 1, the
// map then goes under it (how 0: built again with the cell size; 1: the map
// loaded again and its nodes map built with the cell size; 2: a second scene
// with its own map is asked to place the unit and is deleted), and the unit is
// measured, walks by root motion and is directed to (x, z).
// The last entry of the list draws a frame of the scene (over the
// recording GL table) whose billboard's render callable deletes the scene.
#include "core/ZChunkFile.h"
#include "core/ZMessageDispatcher.h"
#include "core/ZPyBinding.h"
#include "core/ZPythonInterpreter.h"
#include "fuzz/WhFuzzScriptValues.h"
#include "mentality/ZMap.h"
#include "mentality/ZMentalityGameObject.h"
#include "mentality/ZPyMentalityCommandProcessor.h"
#include "mentality/ZPyMentalityGameObject.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhMessageBox.h"
#include "render/ZMemMgrSys.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderContext.h"
#include "render/ZRenderFrontEnd.h"
#include "scene/effects/ZSpray.h"
#include "scene/script/ZPyScene.h"
#include "scene/script/ZPySpray.h"
#include "scene/world/ZScene.h"
#include "tests/render/ZGLRecorder.h"
#include "tests/scene/ZQuadTreeTestMap.h"
#include "tests/scene/ZSceneScriptCalls.h"
#include "tests/scene/ZSceneTestObjects.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string g_Map; // the small map's chunks
std::vector<WhSceneScriptMethod> g_Methods;

// A placed object with a sphere and a box, like the tests' balls.
ZGraphObjectBase* MakeBall(const char* name, float x, float z) {
  ZTestGraphObject* ball = new ZTestGraphObject(name);
  ball->SetSphere(ZVector3(), 1.0f);
  ZVector3 corners[8];
  for (int i = 0; i < 8; ++i) corners[i] = ZVector3(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f);
  ball->SetOrientedBoxFromPoints(corners);
  ball->SetLocalPosition(x, 3.0f, z);
  return ball;
}

// An argument: the fixture's objects for the marker strings, else the value.
PyObject* Argument(const ZPythonObject& value, PyObject* scene, PyObject* ball, PyObject* unit) {
  const char* text = value.GetType() == ZPythonObject::TypeString ? value.AsString() : nullptr;
  PyObject* object = value.GetObject() != nullptr ? value.GetObject() : Py_None;
  if (text != nullptr && std::strcmp(text, "@scene") == 0) object = scene;
  if (text != nullptr && std::strcmp(text, "@ball") == 0) object = ball;
  if (text != nullptr && std::strcmp(text, "@unit") == 0) object = unit;
  if (text != nullptr && std::strcmp(text, "@none") == 0) object = Py_None;
  Py_INCREF(object);
  return object;
}

void LoadSmallMap(ZScene* engine) {
  ZChunkFile map;
  map.AttachMemory(WhFuzzMallocCopy(g_Map.data(), g_Map.size()), g_Map.size(), false);
  engine->LoadLandscape(map);
}

// A number argument, 0 for a missing one.
double Number(const std::vector<ZPythonObject>& values, std::size_t i) { return i < values.size() ? values[i].AsFloat() : 0.0; }

// Runs the code with "s", "u", "o" (a second scene, or None), "cell", "x" and "z" bound.
void Run(const char* code, PyObject* names) {
  PyObject* result = PyRun_String(code, Py_file_input, names, names);
  Py_XDECREF(result);
  ZPyBinding::ClearError(0);
}

void RebuildNodesMapUnderWalk(ZScene* engine, const ZPythonObject& scene, const ZPythonObject& unit,
                              const std::vector<ZPythonObject>& values) {
  const int how = values.size() > 1 ? static_cast<int>(((values[1].AsInt() % 3) + 3) % 3) : 0;
  double cell = Number(values, 2);
  if (cell > 0.0 && cell < 0.5) cell = 0.5; // finer grids only make the build slow; what no grid takes stays
  auto* walker = dynamic_cast<ZMentalityGameObject*>(ZPyMentalityCommandProcessor::GetProcessor(unit.GetObject()));
  if (walker == nullptr || walker->GetGraphObject() == nullptr) return;
  // The volumes a placement measures, for a body half a cell wide.
  ZVector3 corners[8];
  for (int i = 0; i < 8; ++i) corners[i] = ZVector3(i & 1 ? 0.3f : -0.3f, i & 2 ? 1.8f : 0.0f, i & 4 ? 0.3f : -0.3f);
  ZGraphObjectBase* body = walker->GetGraphObject();
  body->SetAxisAlignedBox(corners[0], corners[7]);
  body->SetOrientedBoxFromPoints(corners);
  body->SetCylinder(ZVector3(0.0f, 0.9f, 0.0f), ZVector3(0.0f, 1.0f, 0.0f), 1.8f, 0.3f);
  // The fixture has no nodes maps: this step makes them and lets the next input start without.
  ZMap::Install();
  PyObject* names = PyDict_New();
  PyDict_SetItemString(names, "__builtins__", PyEval_GetBuiltins());
  PyDict_SetItemString(names, "s", scene.GetObject());
  PyDict_SetItemString(names, "u", unit.GetObject());
  PyDict_SetItemString(names, "o", Py_None);
  const ZPythonObject number = ZPythonObject(cell);
  PyDict_SetItemString(names, "cell", number.GetObject());
  const ZPythonObject x(Number(values, 3)), z(Number(values, 4));
  PyDict_SetItemString(names, "x", x.GetObject());
  PyDict_SetItemString(names, "z", z.GetObject());
  Run("s.CreateNodesMap(1.0)\n"
      "u.SetPassabilityCorrespondence({0: 1, 1: 1})\n"
      "s.PlaceObject(u, 15.0, 0.0, 15.0)\n"
      "u.DirectTo(25.0, 0.0, 20.0)\n",
      names);
  if (how == 0) Run("s.CreateNodesMap(cell)\n", names);
  if (how == 1) {
    LoadSmallMap(engine);
    Run("s.CreateNodesMap(cell)\n", names);
  }
  if (how == 2) {
    Run("import gamemodule\no = gamemodule.Scene_CreateNew()\no.CreateInnerData()\n", names);
    PyObject* other = PyDict_GetItemString(names, "o"); // borrowed
    if (ZScene* second = other != nullptr ? ZPyScene::GetScene(other) : nullptr) {
      LoadSmallMap(second);
      Run("o.CreateNodesMap(cell)\no.PlaceObject(u, x, 0.0, z)\n", names);
      Run("o.DeleteInnerData()\n", names);
    }
  }
  Run("u.GetCurrentPathLength()\n", names);
  // Root motion along whatever path the unit has, as the skeleton's step walks it.
  for (int step = 0; step < 4; ++step) {
    ZPath* path = walker->GetRootMotionPath();
    if (path == nullptr || walker->GetGraphObject() == nullptr) break;
    if (ZMapNode* node = walker->AdvanceOnPath(path, walker->GetGraphObject(), ZVector3(0.0f, 0.0f, 0.5f)))
      walker->SetCurrentNode(node);
  }
  Run("u.DirectTo(x, 0.0, z)\nu.GetCurrentPathLength()\n", names);
  Py_DECREF(names);
  ZNodesMapInterface::SetCreator(nullptr);
}

// The recording back end and a front end on it, made once; published only while a frame is drawn.
ZRenderBackEnd* g_BackEnd = nullptr;
ZRenderFrontEnd* g_FrontEnd = nullptr;

void MakeRenderer() {
  static ZGLRecorder* recorder = new ZGLRecorder(); // lives until the process ends
  (void)recorder;
  g_BackEnd = new ZRenderBackEnd;
  ZRenderBackEnd::NumDevices += 1;
  g_BackEnd->SysMemMgr_p = new ZMemMgrSys("SysMemMgr");
  g_BackEnd->RC_p = new ZRenderContext(g_BackEnd, reinterpret_cast<HDC>(std::uintptr_t{0x2000}));
  ZRenderContext::Current_p = g_BackEnd->RC_p;
  RenderBackEnd_p = g_BackEnd;
  g_FrontEnd = new ZRenderFrontEnd();
  RenderBackEnd_p = nullptr;
}

// The billboard placed by the call's arguments, queued in the scene and drawn
// in a frame by a render callable that deletes the scene.
void RenderDeletingTheScene(const ZPythonObject& scene, const ZPythonObject& billboard, const ZPythonObject& args) {
  ZScene* engine = ZPyScene::GetScene(scene.GetObject());
  if (engine == nullptr) return;
  billboard.GetAttr("Set").Call(args);
  ZPythonObject deleteScene = scene.GetAttr("DeleteInnerData");
  ZPythonObject callable;
  callable.BuildTuple("O", &deleteScene);
  billboard.GetAttr("SetRenderFunc").Call(callable);
  ZPythonObject board = billboard;
  ZPythonObject added;
  added.BuildTuple("O", &board);
  scene.GetAttr("AddBillboard").Call(added);
  ZPyBinding::ClearError(0);
  engine->Billboards_b = 1;
  RenderBackEnd_p = g_BackEnd;
  RenderFrontEnd_p = g_FrontEnd;
  engine->Render(); // the scene is gone after it
  RenderBackEnd_p = nullptr;
  RenderFrontEnd_p = nullptr;
  ZGLRecorder::Clear();
  ZPythonObject noFunction = ZPythonObject::PyNone;
  ZPythonObject none;
  none.BuildTuple("O", &noFunction);
  billboard.GetAttr("SetRenderFunc").Call(none);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WhSetMessageBoxBatch(true);
  WhSetDebugOutputSink([](std::string_view) {}); // the assertion boxes' text
  static ZMessageDispatcher* dispatcher = new ZMessageDispatcher(); // lives until the process ends
  new ZPythonInterpreter();
  ZPythonInterpreter::PrintErrors = 0;
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_Scene, &ZPyScene::InitModule);
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_MentalityGameObject, &ZPyMentalityGameObject::InitModule);
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_MentalityCommandProcessor,
                                            &ZPyMentalityCommandProcessor::InitModule);
  dispatcher->InitGameModule();
  g_Map = WhSmallMap().Build().substr(8); // a memory stream starts at the first chunk, after the file's header words
  g_Methods = WhSceneScriptMethods();
  MakeRenderer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<ZPythonObject> values = WhFuzzDecodeValues(data, size, 8, false);
  if (values.empty()) return 0;

  // The fixture: a scene with its map, two balls (one a unit) and an unbound unit.
  ZPythonObject scene = ZPythonObject::Steal(ZPyScene::CreateNew(nullptr, nullptr));
  ZPythonObject none;
  none.BuildTuple("");
  scene.GetAttr("CreateInnerData").Call(none);
  ZScene* engine = ZPyScene::GetScene(scene.GetObject());
  if (engine == nullptr) return 0;
  LoadSmallMap(engine);
  ZGraphObjectBase* rock = MakeBall("rock", 15.0f, 15.0f);
  ZGraphObjectBase* knight = MakeBall("knight", 16.0f, 15.0f);
  engine->InsertGraphObject(rock, 0);
  engine->InsertGraphObject(knight, 0);
  const ZPythonObject ball = rock->GetPyObject();
  ZPythonObject knightObject = knight->GetPyObject();
  ZPythonObject makeArgs;
  makeArgs.BuildTuple("O", &knightObject);
  const ZPythonObject unit = scene.GetAttr("MakeMentalObject").Call(makeArgs);
  rock->Release();
  knight->Release();

  // A billboard and a spray emitting ten a second from a point, each living a second.
  const ZPythonObject billboard = ZPythonObject::Steal(ZPyBillboard::CreateNew(nullptr, nullptr));
  billboard.GetAttr("CreateInnerData").Call(none);
  const ZPythonObject spray = ZPythonObject::Steal(ZPySpray::CreateNew(nullptr, nullptr));
  spray.GetAttr("CreateInnerData").Call(none);
  if (ZSpray* fresh = ZPySpray::GetSpray(spray.GetObject())) {
    fresh->SetEmitterType(ZSprayEmitter_Point);
    fresh->SetAmount(100);
    fresh->SetBirthRate(10);
    fresh->SetMaxTTL(1.0f);
  }

  // The call.
  const int count = static_cast<int>(g_Methods.size());
  const int index = ((values[0].AsInt() % count) + count) % count;
  const WhSceneScriptMethod& method = g_Methods[static_cast<std::size_t>(index)];
  if (method.Receiver == WhSceneScript_Fixture) {
    RebuildNodesMapUnderWalk(engine, scene, unit, values);
    scene.GetAttr("DeleteInnerData").Call(none);
    ZPyBinding::ClearError(0);
    return 0;
  }
  const ZPythonObject& receiver =
      method.Receiver == WhSceneScript_Billboard ? billboard : method.Receiver == WhSceneScript_Spray ? spray : scene;
  PyObject* args = PyTuple_New(static_cast<Py_ssize_t>(values.size() - 1));
  for (std::size_t i = 1; i < values.size(); ++i)
    PyTuple_SET_ITEM(args, static_cast<Py_ssize_t>(i - 1),
                     Argument(values[i], scene.GetObject(), ball.GetObject(), unit.GetObject()));
  const ZPythonObject callArgs = ZPythonObject::Steal(args);
  if (method.Name == WhSceneScriptRenderDeletingTheScene) RenderDeletingTheScene(scene, billboard, callArgs);
  else receiver.GetAttr(method.Name.c_str()).Call(callArgs);
  ZPyBinding::ClearError(0);
  if (method.Receiver == WhSceneScript_Spray)
    if (ZSpray* stepped = ZPySpray::GetSpray(spray.GetObject()))
      for (int i = 0; i < 3; ++i) stepped->StepParticles(1.0f);

  // The scene goes (the call may have deleted or replaced it already).
  scene.GetAttr("DeleteInnerData").Call(none);
  ZPyBinding::ClearError(0);
  return 0;
}
