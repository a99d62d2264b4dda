// The game manager's functions in "gamemodule": scenes, map loading, script timers,
// the resource table and loading by kind, ending the game, the network holders,
// time and pause, input polling, the render and sound switches, the cursor, the
// clipboard, the display mode and a circle fit. A call whose
// arguments do not parse returns the int 0 and does nothing; after the game's
// shut-down every function does nothing and returns the int 0.
#include "game/ZGameManager.h"

#include "audio/ZMusic.h"
#include "core/ZAssert.h"
#include "core/ZFit.h"
#include "core/ZPyBinding.h"
#include "core/ZPythonInterpreter.h"
#include "core/ZResourceTable.h"
#include "core/feParserError.h"
#include "game/ZApplication.h"
#include "game/ZMainWindow.h"
#include "game/ZMiniMapImage.h"
#include "game/ZVideo.h"
#include "landscape/ZLandscapeBuilder.h"
#include "landscape/ZLandscapeObjectLoader.h"
#include "network/ZNetworkClient.h"
#include "network/ZNetworkDialog.h"
#include "network/ZNetworkServer.h"
#include "platform/WhClipboard.h"
#include "platform/WhCursor.h"
#include "platform/WhDirectSoundBuffer.h"
#include "platform/WhDisplayModes.h"
#include "platform/WhFileRead.h"
#include "platform/WhPath.h"
#include "render/ZFont.h"
#include "render/ZMaterial.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZTexture.h"
#include "scene/base/ZCamera.h"
#include "scene/script/ZPyScene.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/world/ZScene.h"

#include <cerrno>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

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
  // The game's end begins here, bounded before its halt handlers run.
  if (game->GetWindow() != nullptr) game->BeginEnd();
  // The game's own handlers hear it too when a lobby or a pushed screen is in front.
  game->Dispatcher.SendHaltGame();
  game->Dispatcher.ClearConsoles();
  // A dispatch around the caller would see the consoles gone and end the game;
  // nothing does around a render callable, an animation callback or a unit's
  // reaction, so the quit is asked for here, wherever the call came from.
  if (game->GetWindow() != nullptr) game->Quit_b = 1;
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

// Does nothing (the scene query, the message box and the log of old scripts).
PyObject* Py_Nothing(PyObject*, PyObject*) { return Zero(); }

PyObject* Py_SetCursor(PyObject*, PyObject* args) {
  ZGameManager* game = Running();
  if (game == nullptr) return Zero();
  const char* file = nullptr;
  if (!Args(args).ParseArgs("s", &file)) return Zero();
  game->CursorName = ZString(file);
  const HCURSOR cursor = LoadCursorFromFileA(game->CursorName.c_str()); // read only, through the path helper
  if (game->GetWindow() != nullptr) game->GetWindow()->SetCursor(cursor); // null hides the cursor
  return One();
}

PyObject* Py_GetCursor(PyObject*, PyObject*) {
  ZGameManager* game = Running();
  if (game == nullptr) return Zero();
  return ZPyBinding::Result(ZPythonObject(game->CursorName.c_str()));
}

// The resource's script object; the loader's reference is given up, so the script object alone keeps it.
PyObject* ScriptObjectOf(ZResource* resource) {
  if (resource == nullptr) return None();
  const ZPythonObject object = resource->GetPyObject();
  resource->Release();
  return ZPyBinding::Result(object);
}

// Unpacks one name for a loader; false (nothing to do) when the game has gone or the argument is no string.
bool LoaderName(PyObject* args, ZGameManager*& game, ZString& name) {
  game = Running();
  if (game == nullptr) return false;
  const char* text = nullptr;
  if (!Args(args).ParseArgs("s", &text)) return false;
  name = ZString(text);
  return true;
}

PyObject* Py_LoadMaterial(PyObject*, PyObject* args) {
  ZGameManager* game = nullptr;
  ZString name;
  if (!LoaderName(args, game, name)) return Zero();
  return ScriptObjectOf(game->LoadMaterial(name));
}

PyObject* Py_LoadTexture(PyObject*, PyObject* args) {
  ZGameManager* game = nullptr;
  ZString name;
  if (!LoaderName(args, game, name)) return Zero();
  return ScriptObjectOf(game->LoadTexture(name));
}

PyObject* Py_LoadFont(PyObject*, PyObject* args) {
  ZGameManager* game = nullptr;
  ZString name;
  if (!LoaderName(args, game, name)) return Zero();
  return ScriptObjectOf(game->LoadFont(name));
}

PyObject* Py_LoadSound(PyObject*, PyObject* args) {
  ZGameManager* game = nullptr;
  ZString name;
  if (!LoaderName(args, game, name)) return Zero();
  return ScriptObjectOf(game->LoadSound(name));
}

PyObject* Py_LoadSound3D(PyObject*, PyObject* args) {
  ZGameManager* game = nullptr;
  ZString name;
  if (!LoaderName(args, game, name)) return Zero();
  return ScriptObjectOf(game->LoadSound3D(name));
}

PyObject* Py_LoadGraphObject(PyObject*, PyObject* args) {
  ZGameManager* game = nullptr;
  ZString name;
  if (!LoaderName(args, game, name)) return Zero();
  ZResource* object = game->LoadGraphObject(name);
  if (object == nullptr) {
    AssertFailed("obj", __FILE__, __LINE__, "Py_LoadGraphObject");
    return None();
  }
  return ScriptObjectOf(object);
}

PyObject* Py_LoadSceneObject(PyObject*, PyObject* args) {
  ZGameManager* game = nullptr;
  ZString name;
  if (!LoaderName(args, game, name)) return Zero();
  return ScriptObjectOf(game->LoadSceneObject(name));
}

PyObject* Py_GetClientInterface(PyObject*, PyObject*) {
  ZGameManager* game = Running();
  if (game == nullptr || game->GetNetworkClients().empty()) return Zero();
  return ZPyBinding::Result(game->GetNetworkClients().front()->GetPyObject());
}

PyObject* Py_CreateNetworkServer(PyObject*, PyObject* args) {
  ZGameManager* game = Running();
  if (game == nullptr) return Zero();
  int networked = 0;
  if (!Args(args).ParseArgs("i", &networked)) return Zero();
  return game->CreateNetworkServer(networked != 0, ZString("WyrmHarbour")) != nullptr ? One() : Zero();
}

PyObject* Py_CreateNetworkClient(PyObject*, PyObject* args) {
  ZGameManager* game = Running();
  if (game == nullptr) return Zero();
  int networked = 0;
  if (!Args(args).ParseArgs("i", &networked)) return Zero();
  if (networked != 0) {
    ZNetworkClient* client = game->CreateNetworkClient(false);
    return client != nullptr ? ZPyBinding::Result(client->GetPyObject()) : Zero();
  }
  if (game->GetNetworkServer() == nullptr) return Zero(); // a local client needs the server to join
  ZNetworkClient* client = game->CreateNetworkClient(true);
  if (client == nullptr) return Zero();
  client->ConnectToLocalServer();
  return ZPyBinding::Result(client->GetPyObject());
}

PyObject* Py_CloseNetworkServer(PyObject*, PyObject*) {
  ZGameManager* game = Running();
  if (game == nullptr) return Zero();
  game->CloseNetworkServer();
  return One();
}

PyObject* Py_CloseNetworkClient(PyObject*, PyObject*) {
  ZGameManager* game = Running();
  if (game == nullptr) return Zero();
  game->CloseNetworkClients();
  return One();
}

PyObject* Py_CreateSinglePlayerGame(PyObject*, PyObject*) {
  ZGameManager* game = Running();
  if (game == nullptr) return Zero();
  game->CreateSinglePlayerGame();
  return One();
}

PyObject* Py_GetScreenSize(PyObject*, PyObject*) {
  if (Running() == nullptr) return Zero();
  DEVMODEA mode;
  mode.dmSize = WhDevModeSize;
  int width = 0;
  int height = 0;
  if (EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode)) {
    width = static_cast<int>(mode.dmPelsWidth);
    height = static_cast<int>(mode.dmPelsHeight);
  }
  ZPythonObject list;
  list.BuildList("ii", width, height);
  return ZPyBinding::Result(list);
}

PyObject* Py_GetMessageHandlerCount(PyObject*, PyObject*) {
  ZGameManager* game = Running();
  if (game == nullptr) return Zero();
  return ZPyBinding::Result(ZPythonObject(game->GetMessageHandlerCount()));
}

// A new lobby window each time; the one shown before is destroyed first.
PyObject* Py_ShowNetworkDialog(PyObject*, PyObject*) {
  ZApplication* app = ZApplication::Instance;
  if (Running() == nullptr || app == nullptr) return Zero();
  ZNetworkDialog::Discard(app->NetworkDialog_p);
  app->NetworkDialog_p = new ZNetworkDialog();
  return app->NetworkDialog_p->Create(app->Instance_h) ? One() : Zero();
}

PyObject* Py_GetTimePassed(PyObject*, PyObject*) {
  const ZApplication* app = ZApplication::Instance;
  if (Running() == nullptr || app == nullptr) return Zero();
  if (app->Paused_b) return ZPyBinding::Result(ZPythonObject(0.0));
  const float step = static_cast<float>(app->GameTime_ui - app->PrevGameTime_ui) * ZGameManager::TimeScale;
  return ZPyBinding::Result(ZPythonObject(static_cast<double>(step)));
}

PyObject* Py_GetTime(PyObject*, PyObject*) {
  const ZApplication* app = ZApplication::Instance;
  if (Running() == nullptr || app == nullptr) return Zero();
  const float time = static_cast<float>(app->GameTime_ui) * ZGameManager::TimeScale;
  return ZPyBinding::Result(ZPythonObject(static_cast<double>(time)));
}

// Plays the clip over the main window and returns when it is over; 1 whether or
// not it could be played (without a main window nothing is shown).
PyObject* Py_PlayVideo(PyObject*, PyObject* args) {
  ZGameManager* game = Running();
  if (game == nullptr) return Zero();
  const char* file = nullptr;
  if (!Args(args).ParseArgs("s", &file)) return Zero();
  const ZApplication* app = ZApplication::Instance;
  if (app != nullptr && app->MainWindow_p != nullptr) ZVideo::PlayVideo(app->MainWindow_p->Window_h, file);
  return One();
}

PyObject* Py_CopyTextToClipboard(PyObject*, PyObject* args) {
  ZGameManager* game = Running();
  if (game == nullptr) return Zero();
  const char* text = nullptr;
  if (!Args(args).ParseArgs("s", &text)) return Zero();
  const HWND owner = game->GetWindow() != nullptr ? game->GetWindow()->Window_h : nullptr;
  if (!OpenClipboard(owner)) return Zero();
  if (!EmptyClipboard()) {
    CloseClipboard();
    return Zero();
  }
  const size_t bytes = std::strlen(text) + 1;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  void* memory = block != nullptr ? GlobalLock(block) : nullptr;
  if (memory != nullptr) {
    std::memcpy(memory, text, bytes);
    GlobalUnlock(block);
    if (SetClipboardData(CF_TEXT, block) == nullptr) GlobalFree(block); // not taken: still ours
  } else if (block != nullptr) {
    GlobalFree(block);
  }
  CloseClipboard();
  return One();
}

PyObject* Py_SetNeedBreak(PyObject*, PyObject* args) {
  ZGameManager* game = Running();
  if (game == nullptr) return Zero();
  int flag = 0;
  if (!Args(args).ParseArgs("i", &flag)) return Zero();
  game->Dispatcher.SetNeedBreak(flag == 1);
  return None();
}

// Both axes are scaled by the viewport width, as the mouse messages are.
PyObject* Py_ScaleMap(PyObject*, PyObject* args) {
  ZGameManager* game = Running();
  if (game == nullptr) return Zero();
  int value = 0;
  if (!Args(args).ParseArgs("i", &value)) return Zero();
  const int scaled = game->GetWindow() != nullptr ? game->GetWindow()->ScaleToVirtual(value) : value;
  return ZPyBinding::Result(ZPythonObject(scaled));
}

PyObject* Py_ReloadLighting(PyObject*, PyObject*) {
  ZGameManager* game = Running();
  if (game == nullptr) return Zero();
  ZScene* scene = game->GetScene();
  if (scene != nullptr && scene->LandscapeQuadTree_p != nullptr && scene->LandscapeQuadTree_p->Verts_p != nullptr)
    scene->LandscapeQuadTree_p->LoadLighting();
  return None();
}

PyObject* Py_UpdateCfg(PyObject*, PyObject*) {
  ZGameManager* game = Running();
  if (game == nullptr) return Zero();
  if (game->GetScene() != nullptr) game->GetScene()->ReadRenderFlags();
  return None();
}

PyObject* Py_GetMapBounds(PyObject*, PyObject*) {
  ZGameManager* game = Running();
  if (game == nullptr) return Zero();
  ZScene* scene = game->GetScene();
  if (scene == nullptr || scene->LandscapeQuadTree_p == nullptr) return None();
  float b[4];
  scene->LandscapeQuadTree_p->GetMapBounds(b[0], b[1], b[2], b[3]);
  ZPythonObject result;
  result.BuildList("ffff", static_cast<double>(b[0]), static_cast<double>(b[1]), static_cast<double>(b[2]),
                   static_cast<double>(b[3]));
  return ZPyBinding::Result(result);
}

// One render switch of the current scene; without a scene nothing changes.
template <BYTE ZScene::*Switch>
PyObject* Py_SceneSwitch(PyObject*, PyObject* args) {
  ZGameManager* game = Running();
  if (game == nullptr) return Zero();
  int on = 0;
  if (!Args(args).ParseArgs("i", &on)) return Zero();
  if (game->GetScene() != nullptr) game->GetScene()->*Switch = on != 0 ? 1 : 0;
  return None();
}

PyObject* Py_FogOfWar(PyObject*, PyObject* args) {
  ZGameManager* game = Running();
  if (game == nullptr) return Zero();
  int on = 0;
  if (!Args(args).ParseArgs("i", &on)) return Zero();
  game->FogOfWar_b = on != 0 ? 1 : 0;
  return None();
}

PyObject* Py_Music(PyObject*, PyObject* args) {
  if (Running() == nullptr) return Zero();
  int on = 0;
  if (!Args(args).ParseArgs("i", &on)) return Zero();
  ZMusic::EnableMusic(on != 0);
  return None();
}

PyObject* Py_LoadMusic(PyObject*, PyObject* args) {
  ZGameManager* game = nullptr;
  ZString name;
  if (!LoaderName(args, game, name)) return Zero();
  return ZPyBinding::Result(ZMusic::Create(name.c_str())->GetPyObject());
}

PyObject* Py_Volume(PyObject*, PyObject* args) {
  ZGameManager* game = Running();
  if (game == nullptr) return Zero();
  int volume = 0;
  if (!Args(args).ParseArgs("i", &volume)) return Zero();
  if (game->PrimaryBuffer_p != nullptr) game->PrimaryBuffer_p->SetVolume(volume);
  return None();
}

PyObject* Py_GamePaused(PyObject*, PyObject*) {
  if (Running() == nullptr) return Zero();
  return ZApplication::Instance != nullptr && ZApplication::Instance->Paused_b ? One() : Zero();
}

// Random-map base names stay short, so the generated names stay below the map reader's 256-byte strings.
constexpr size_t kMaxRandomMapBase = 64;

// A base name of letters, digits, '_' and '-' only, so the map name is one plain file-name component.
bool IsRandomMapBaseSafe(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  for (const char* c = name; *c != '\0'; ++c) {
    const unsigned char ch = static_cast<unsigned char>(*c);
    if (!std::isalnum(ch) && ch != '_' && ch != '-') return false;
  }
  return true;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) return false;
  return true;
}

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && StartsWithNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// The material scripts of a map: "<map>_mtl_*.py" in data/materials, by name.
std::vector<std::string> FindMaterialScripts(const std::string& mapName) {
  std::vector<std::string> names;
  const std::string folder = WhResolvePath("data/materials");
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return names;
  const std::string prefix = mapName + "_mtl_";
  for (const std::filesystem::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    if (StartsWithNoCase(name, prefix) && EndsWithNoCase(name, ".py") && entry.is_regular_file(error)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The builder's models come from the game's resource table.
class ZGameLandscapeObjectLoader : public ZLandscapeObjectLoader {
public:
  explicit ZGameLandscapeObjectLoader(ZGameManager& game) : Game(game) {}
  ZResource* LoadGraphObject(const ZString& name) override { return Game.LoadGraphObject(name); }

private:
  ZGameManager& Game;
};

// Writes a failure of the random-map build to standard output and the script log.
void ReportRandomMapFailure(const ZString& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  ZPythonInterpreter* host = ZPythonInterpreter::Instance;
  if (host == nullptr || host->GetLogFile() == nullptr) return;
  const ZPythonObject log(host->GetLogFile());
  ZPythonObject line;
  line.BuildTuple("s", text.c_str());
  log.CallMethod("write", line);
  log.CallMethod("flush");
}

// The interpreter's finders cache folder listings; the scripts just written must be found by the next import.
void InvalidateImportCaches() {
  ZPythonObject importlib;
  if (!importlib.ImportModuleKeepingError(ZPythonObject("importlib"))) ZPyBinding::ClearError(0);
  importlib.CallMethod("invalidate_caches");
}

// A map built again under an earlier map's name: the modules imported from the
// earlier map's scripts are let go, with their cached bytecode (which a build
// within the same second, of the same size, would pass as current), so that
// the next import of each runs the script just written.
// A string of UTF-8 text (a path or a module name as the interpreter spells it), or
// no object when the text is not UTF-8.
ZPythonObject Utf8Text(const std::string& text) {
  return ZPythonObject::FromUtf8(text.data(), text.size());
}

// The module a script file holds: its file name without ".py" (empty for another file).
std::string ModuleNameOf(const ZString& script) {
  std::string name = WhPathFileName(script.c_str());
  if (!EndsWithNoCase(name, ".py")) return std::string();
  name.resize(name.size() - 3);
  return name;
}

void ForgetEarlierModules(const std::vector<ZString>& scripts) {
  const ZPythonObject modules(PyImport_GetModuleDict()); // borrowed: the holder takes a reference
  ZPythonObject util;
  if (!util.ImportModuleKeepingError(ZPythonObject("importlib.util"))) ZPyBinding::ClearError(0);
  for (const ZString& script : scripts) {
    const std::string name = ModuleNameOf(script);
    if (name.empty()) continue;
    // Letting go of the module may run its objects' __del__.
    modules.DelDictItem(Utf8Text(name));
    if (util.IsNone()) continue;
    const std::string real = WhResolvePath(script.c_str());
    const ZPythonObject path = Utf8Text(real);
    if (path.GetObject() == nullptr) continue;
    ZPythonObject args;
    args.BuildTuple("O", &path);
    const ZPythonObject cached = util.CallMethod("cache_from_source", args);
    const char* cachedPath = cached.AsUtf8();
    if (cachedPath != nullptr) std::remove(cachedPath);
  }
}

// The table's materials of a map built again: the scene that loads the new map
// makes each of them anew from the new scripts and tiles. A scene of the
// earlier build keeps the ones it holds, which no longer stand under the names.
void ForgetEarlierMaterials(ZGameManager& game, const std::vector<ZString>& scripts) {
  ZResourceTable* table = game.GetResourceTable();
  if (table == nullptr) return;
  for (const ZString& script : scripts) {
    const std::string name = ModuleNameOf(script);
    if (name.empty()) continue;
    ZString key = ZString("mtl_") + name.c_str();
    key.to_lower();
    const ZResourceTable::Entry* entry = table->FindEntry(key.c_str());
    if (entry != nullptr && entry->Resource_p != nullptr) table->ForgetResource(entry->Resource_p);
  }
}

// Generates the map from its schema. Every failure is caught here, so that none unwinds through the
// interpreter: it is reported and the map's file names stay the six of a schema that cannot be read.
std::vector<ZString> BuildRandomMap(ZGameManager& game, const char* schema, const std::string& mapName) {
  std::vector<ZString> files;
  const ZString path = ZString("data/plscripts/") + schema;
  ZString failure;
  try {
    ZGameLandscapeObjectLoader loader(game);
    ZLandscapeBuilder builder;
    builder.SetObjectLoader(&loader);
    builder.LoadSchema(path, mapName.c_str(), &files);
    ForgetEarlierMaterials(game, files);
    std::vector<ZString> scripts = files;
    scripts.push_back(ZString("data/maps/") + mapName.c_str() + ".py");
    ForgetEarlierModules(scripts);
    InvalidateImportCaches();
    return files;
  } catch (const feParserError& e) {
    failure.printf("GetRandomMap: schema '%s' failed (parser error %d)\n%s", path.c_str(), e.Code, e.Log.c_str());
  } catch (const ZString& e) {
    failure.printf("GetRandomMap: map '%s' failed: %s", mapName.c_str(), e.c_str());
  } catch (const std::exception& e) {
    failure.printf("GetRandomMap: map '%s' failed: %s\n", mapName.c_str(), e.what());
  } catch (...) {
    failure.printf("GetRandomMap: map '%s' failed\n", mapName.c_str());
  }
  ReportRandomMapFailure(failure);
  return {};
}

// The map's file names, with its material scripts when the map exists; a map that does not exist yet is
// generated from the schema first.
PyObject* Py_GetRandomMap(PyObject*, PyObject* args) {
  ZGameManager* game = Running();
  if (game == nullptr) return Zero();
  const char* base = nullptr;
  const char* schema = nullptr;
  int number = 0;
  if (!Args(args).ParseArgs("ssi", &base, &schema, &number)) return Zero();
  if (!IsRandomMapBaseSafe(base) || std::strlen(base) > kMaxRandomMapBase || !ZGameManager::IsMapNameSafe(schema))
    return Zero();
  const std::string mapName = std::string(base) + "_" + std::to_string(number);
  const std::string mapPath = "data/maps/" + mapName;
  ZPythonObject list;
  list.NewList(0);
  list.Append(ZPythonObject(mapName.c_str()));
  for (const char* extension : {".map", ".lt", ".ndm", ".py", ".pyc"})
    list.Append(ZPythonObject((mapPath + extension).c_str()));
  // Only a map that is not there is built: anything else of its name is
  // left alone (and fails to load as a map the usual way).
  errno = 0;
  FILE* map = WhOpenRegularFile(mapPath + ".map", WhStreamedFileCap);
  if (map == nullptr && errno == ENOENT) {
    for (const ZString& file : BuildRandomMap(*game, schema, mapName)) list.Append(ZPythonObject(file.c_str()));
    return ZPyBinding::Result(list);
  }
  if (map != nullptr) std::fclose(map);
  for (const std::string& script : FindMaterialScripts(mapName))
    list.Append(ZPythonObject(("data/materials/" + script).c_str()));
  return ZPyBinding::Result(list);
}

PyObject* Py_CircleFit(PyObject*, PyObject* args) {
  if (Running() == nullptr) return Zero();
  ZPythonObject list;
  if (!Args(args).ParseArgs("O", &list) || list.GetType() != ZPythonObject::TypeList) return Zero();
  const int count = list.ListSize() / 2; // an odd last number is left out
  std::vector<float> points(static_cast<size_t>(count) * 2);
  // A non-number converts as every script float does, to -10000.0, and is fitted.
  for (int i = 0; i < count * 2; ++i) points[static_cast<size_t>(i)] = static_cast<float>(list.GetListItem(i).AsFloat());
  float x = 0.0f;
  float y = 0.0f;
  float radius = 0.0f;
  CircleFit2D(count, points.data(), x, y, radius);
  ZPythonObject result;
  result.BuildList("fff", static_cast<double>(x), static_cast<double>(y), static_cast<double>(radius));
  return ZPyBinding::Result(result);
}

// The serial of the minimap texture the resource table keeps a count of (none yet:
// a serial no resource gets).
std::uint32_t g_MiniMapSerial_ui = 0xFFFFFFFFu;

// A top view of the whole map rendered without culling, shadows or fog, read back and cut into a circle.
PyObject* Py_GetMiniMapTexture(PyObject*, PyObject*) {
  ZGameManager* game = Running();
  if (game == nullptr) return Zero();
  ZScene* scene = game->GetScene();
  if (scene == nullptr) {
    AssertFailed("s", __FILE__, __LINE__, "GetMiniMapTexture");
    return None();
  }
  ZQuadTree* tree = scene->LandscapeQuadTree_p;
  if (tree == nullptr) {
    AssertFailed("t", __FILE__, __LINE__, "GetMiniMapTexture");
    return None();
  }
  if (RenderBackEnd_p == nullptr || scene->Camera_p == nullptr) return None();
  // Called from a render callable, the frame is being drawn: the minimap renders
  // with a queue of its own, and the frame's transforms and pass state come back
  // after it (its statistics and ring are the frame's, so no new frame starts).
  const bool nested = RenderFrontEnd_p != nullptr && RenderFrontEnd_p->BeginNestedQueue();
  RenderBackEnd_p->Clear(0, 1.0f, 0, 7);
  if (!nested) {
    if (RenderFrontEnd_p != nullptr && RenderFrontEnd_p->DynamicVB_p != nullptr) RenderFrontEnd_p->DynamicVB_p->mDiscardNext = true;
    RenderBackEnd_p->BeginFrame();
    if (RenderFrontEnd_p != nullptr) RenderFrontEnd_p->ResetStats();
  }
  ZCamera& camera = *scene->Camera_p;
  const ZMatrix4 view = camera.ViewMatrix;
  const ZMatrix4 projection = camera.ProjectionMatrix;
  float minX = 0, maxX = 0, minZ = 0, maxZ = 0;
  tree->GetMapBounds(minX, maxX, minZ, maxZ);
  const float cx = (minX + maxX) * 0.5f, cz = (minZ + maxZ) * 0.5f;
  ZMatrix4 lookAt;
  ZCamera::BuildLookAtMatrix(lookAt, ZVector3(cx, 150.0f, cz), ZVector3(cx, 0.0f, cz), ZVector3(0.0f, 0.0f, -1.0f));
  float viewport[4];
  RenderBackEnd_p->GetViewport(viewport);
  camera.SetViewMatrix(lookAt);
  tree->RenderAll_b = true;
  const BYTE shadows = scene->Shadows_b;
  scene->Shadows_b = 0;
  const std::uint32_t fog = tree->Fog.Enabled;
  tree->Fog.Enabled = 0;
  // The flush may run render callables (objects placed on the terrain), which may delete the scene.
  const std::uint32_t serial = scene->GetSerial();
  tree->AddRef();
  scene->RenderWorld();
  if (RenderFrontEnd_p != nullptr) RenderFrontEnd_p->Flush();
  const bool sceneLives = ZScene::FindBySerial(serial) == scene;
  if (sceneLives) scene->Shadows_b = shadows;
  tree->RenderAll_b = false;
  tree->Fog.Enabled = fog;
  tree->Release();
  if (sceneLives) {
    camera.SetViewMatrix(view);
    camera.SetProjectionMatrix(projection);
  }
  if (nested) RenderFrontEnd_p->EndNestedQueue();
  if (!sceneLives || RenderBackEnd_p == nullptr) return None();
  const int w = static_cast<int>(viewport[2]), h = static_cast<int>(viewport[3]);
  if (w <= 0 || h <= 0) return None();
  std::vector<BYTE> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  RenderBackEnd_p->ReadPixels(pixels.data(), w, h); // the buffer's own size, whatever the viewport is now
  std::vector<BYTE> image;
  if (!ZMiniMapImage::Build(w, h, pixels.data(), pixels.size(), image)) return None();
  ZTexture* texture = new ZTexture();
  if (!texture->CreateFromMemory(ZMiniMapImage::Size, ZMiniMapImage::Size, 4, image.data())) {
    texture->Release();
    return None();
  }
  texture->SetName("rnd_minimaptex");
  if (game->ResourceTable_p != nullptr) {
    // The table counts the texture it keeps under the key, and replacing an entry
    // releases nothing: the count taken for the earlier minimap is given back here,
    // so that it lives on only as long as its other holders.
    const ZResourceTable::Entry* entry = game->ResourceTable_p->FindEntry("rnd_minimaptex");
    ZResource* earlier = entry != nullptr ? entry->Resource_p : nullptr;
    if (earlier != nullptr && earlier->GetSerial() != g_MiniMapSerial_ui) earlier = nullptr; // not one of ours
    game->ResourceTable_p->AddResource("rnd_minimaptex", texture);
    g_MiniMapSerial_ui = texture->GetSerial();
    if (earlier != nullptr) earlier->Release();
  }
  return ScriptObjectOf(texture);
}

PyObject* Py_SetDisplayMode(PyObject*, PyObject* args) {
  if (Running() == nullptr) return Zero();
  int width = 0;
  int height = 0;
  int bytesPerPixel = 0;
  int fullScreen = 0;
  if (!Args(args).ParseArgs("iiii", &width, &height, &bytesPerPixel, &fullScreen)) return Zero();
  if (RenderBackEnd_p == nullptr) return Zero();
  RenderBackEnd_p->SetRes(width, height, bytesPerPixel, fullScreen != 0);
  return None();
}

PyMethodDef g_GameManagerFunctions[] = {
    {"GameManager_GetScene", Py_GetScene, METH_VARARGS, nullptr},
    {"GameManager_SetScene", Py_SetScene, METH_VARARGS, nullptr},
    {"GameManager_LoadScene", Py_LoadScene, METH_VARARGS, nullptr},
    {"GameManager_ScenePresent", Py_Nothing, METH_VARARGS, nullptr},
    {"SetCursor", Py_SetCursor, METH_VARARGS, nullptr},
    {"GetCursor", Py_GetCursor, METH_VARARGS, nullptr},
    {"SetTimer", Py_SetTimer, METH_VARARGS, nullptr},
    {"KillTimer", Py_KillTimer, METH_VARARGS, nullptr},
    {"GetResourceTable", Py_GetResourceTable, METH_VARARGS, nullptr},
    {"LoadMaterial", Py_LoadMaterial, METH_VARARGS, nullptr},
    {"LoadTexture", Py_LoadTexture, METH_VARARGS, nullptr},
    {"LoadFont", Py_LoadFont, METH_VARARGS, nullptr},
    {"LoadSound", Py_LoadSound, METH_VARARGS, nullptr},
    {"LoadSound3D", Py_LoadSound3D, METH_VARARGS, nullptr},
    {"LoadSound", Py_LoadSound, METH_VARARGS, nullptr},
    {"LoadMusic", Py_LoadMusic, METH_VARARGS, nullptr},
    {"LoadGraphObject", Py_LoadGraphObject, METH_VARARGS, nullptr},
    {"LoadSceneObject", Py_LoadSceneObject, METH_VARARGS, nullptr},
    {"HaltGame", Py_HaltGame, METH_VARARGS, nullptr},
    {"GetClientInterface", Py_GetClientInterface, METH_VARARGS, nullptr},
    {"CreateNetworkServer", Py_CreateNetworkServer, METH_VARARGS, nullptr},
    {"CreateNetworkClient", Py_CreateNetworkClient, METH_VARARGS, nullptr},
    {"CloseNetworkServer", Py_CloseNetworkServer, METH_VARARGS, nullptr},
    {"CloseNetworkClient", Py_CloseNetworkClient, METH_VARARGS, nullptr},
    {"CreateSinglePlayerGame", Py_CreateSinglePlayerGame, METH_VARARGS, nullptr},
    {"GetScreenSize", Py_GetScreenSize, METH_VARARGS, nullptr},
    {"Py_GetMessageHandlerCount", Py_GetMessageHandlerCount, METH_VARARGS, nullptr},
    {"MsgBox", Py_Nothing, METH_VARARGS, nullptr},
    {"Log", Py_Nothing, METH_VARARGS, nullptr},
    {"ShowNetworkDialog", Py_ShowNetworkDialog, METH_VARARGS, nullptr},
    {"GetTimePassed", Py_GetTimePassed, METH_VARARGS, nullptr},
    {"GetTime", Py_GetTime, METH_VARARGS, nullptr},
    {"PlayVideo", Py_PlayVideo, METH_VARARGS, nullptr},
    {"CopyTextToClipboard", Py_CopyTextToClipboard, METH_VARARGS, nullptr},
    {"IsKeyPressed", Py_IsKeyPressed, METH_VARARGS, nullptr},
    {"PauseGame", Py_PauseGame, METH_VARARGS, nullptr},
    {"SetNeedBreak", Py_SetNeedBreak, METH_VARARGS, nullptr},
    {"ScaleMapX", Py_ScaleMap, METH_VARARGS, nullptr},
    {"ScaleMapY", Py_ScaleMap, METH_VARARGS, nullptr},
    {"ReloadLighting", Py_ReloadLighting, METH_VARARGS, nullptr},
    {"UpdateCfg", Py_UpdateCfg, METH_VARARGS, nullptr},
    {"GetMapBounds", Py_GetMapBounds, METH_VARARGS, nullptr},
    {"r_shadows", Py_SceneSwitch<&ZScene::Shadows_b>, METH_VARARGS, nullptr},
    {"r_fastshadows", Py_SceneSwitch<&ZScene::FastShadows_b>, METH_VARARGS, nullptr},
    {"r_bounds", Py_SceneSwitch<&ZScene::Bounds_b>, METH_VARARGS, nullptr},
    {"r_paths", Py_SceneSwitch<&ZScene::Paths_b>, METH_VARARGS, nullptr},
    {"r_normals", Py_SceneSwitch<&ZScene::Normals_b>, METH_VARARGS, nullptr},
    {"r_cells", Py_SceneSwitch<&ZScene::Cells_b>, METH_VARARGS, nullptr},
    {"r_lights", Py_SceneSwitch<&ZScene::Lights_b>, METH_VARARGS, nullptr},
    {"r_wireframe", Py_SceneSwitch<&ZScene::Wireframe_b>, METH_VARARGS, nullptr},
    {"r_debug", Py_SceneSwitch<&ZScene::Debug_b>, METH_VARARGS, nullptr},
    {"r_nodesmap", Py_SceneSwitch<&ZScene::NodesMap_b>, METH_VARARGS, nullptr},
    {"r_onepass", Py_SceneSwitch<&ZScene::OnePass_b>, METH_VARARGS, nullptr},
    {"r_pickdebug", Py_SceneSwitch<&ZScene::PickDebug_b>, METH_VARARGS, nullptr},
    {"r_fogofwar", Py_FogOfWar, METH_VARARGS, nullptr},
    {"r_billboards", Py_SceneSwitch<&ZScene::Billboards_b>, METH_VARARGS, nullptr},
    {"s_music", Py_Music, METH_VARARGS, nullptr},
    {"s_volume", Py_Volume, METH_VARARGS, nullptr},
    {"GamePaused", Py_GamePaused, METH_VARARGS, nullptr},
    {"GetRandomMap", Py_GetRandomMap, METH_VARARGS, nullptr},
    {"CircleFit", Py_CircleFit, METH_VARARGS, nullptr},
    {"GetMiniMapTexture", Py_GetMiniMapTexture, METH_VARARGS, nullptr},
    {"SetDisplayMode", Py_SetDisplayMode, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};


} // namespace

void ZGameManager::RegisterModule() { ZPyBinding::AddModuleFunctions(g_GameManagerFunctions); }

void ZGameManager::ReleaseMiniMapTexture() {
  // The table's entries own no counts, but the minimap's does: given back here,
  // its entry emptied first, so that the texture lives on only as long as its other holders.
  if (ResourceTable_p == nullptr) return;
  const ZResourceTable::Entry* entry = ResourceTable_p->FindEntry("rnd_minimaptex");
  ZResource* kept = entry != nullptr ? entry->Resource_p : nullptr;
  if (kept == nullptr || kept->GetSerial() != g_MiniMapSerial_ui) return;
  g_MiniMapSerial_ui = 0xFFFFFFFFu;
  ResourceTable_p->ForgetResource(kept);
  kept->Release();
}
