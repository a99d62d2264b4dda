#include "game/ZGameManager.h"

#include "game/ZGameMapLoadHost.h"

#include "audio/ZMusic.h"
#include "audio/ZPySound3DEx.h"
#include "audio/ZSoundServices.h"
#include "core/ShowErrorBox.h"
#include "core/ZActivityLabel.h"
#include "core/ZArchive.h"
#include "core/ZAssert.h"
#include "core/ZChunkFile.h"
#include "core/ZConsoleOverlay.h"
#include "core/ZEngineWalk.h"
#include "core/ZGameTimer.h"
#include "core/ZPyArchive.h"
#include "core/ZPyBinding.h"
#include "core/ZPyPref.h"
#include "core/ZPythonInterpreter.h"
#include "core/ZResourceTable.h"
#include "game/ZApplication.h"
#include "game/ZGameLobbyHost.h"
#include "game/ZMainWindow.h"
#include "mentality/ZMap.h"
#include "mentality/ZMentalityCommandProcessor.h"
#include "mentality/ZMentalityGameObject.h"
#include "mentality/ZPyMentalityCommandProcessor.h"
#include "mentality/ZPyMentalityGameObject.h"
#include "network/ZNetworkClient.h"
#include "network/ZNetworkServer.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhDirectSound.h"
#include "platform/WhEndWatch.h"
#include "platform/WhFileReplacement.h"
#include "platform/WhMessageBox.h"
#include "platform/WhPath.h"
#include "platform/WhUserFolder.h"
#include "render/ZConsole.h"
#include "render/ZConsoleStatsSource.h"
#include "render/ZDialogPainter.h"
#include "render/ZFont.h"
#include "render/ZMaterial.h"
#include "render/ZPyMaterial.h"
#include "render/ZPyTexture.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZRenderTypes.h"
#include "render/ZShaderPass.h"
#include "render/ZTexture.h"
#include "scene/base/ZSceneEnvironment.h"
#include "scene/mesh/ZGraphObject.h"
#include "scene/script/ZPyBillboard.h"
#include "scene/script/ZPyBillboard3D.h"
#include "scene/script/ZPyDomainShield.h"
#include "scene/script/ZPyGraphObject.h"
#include "scene/script/ZPyLight.h"
#include "scene/script/ZPyPlanarProjTexture.h"
#include "scene/script/ZPyScene.h"
#include "scene/script/ZPySpray.h"
#include "scene/script/ZPyTexturedLine.h"
#include "scene/terrain/ZMapWriter.h"
#include "scene/world/ZScene.h"
#include "scene/world/ZSceneConsoleStats.h"
#include "scene/world/ZSceneSoundEmitter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <sys/stat.h>

ZFont* DefaultFont_p = nullptr;

ZGameManager* ZGameManager::Instance = nullptr;

namespace {

constexpr int ShellFolderPersonal = 5;

// The game manager's sound device as the sound code sees it.
class GameSoundServices : public ZSoundServices {
public:
  bool IsSoundEnabled() const override { return Game_p != nullptr && Game_p->SoundEnabled_b != 0; }
  IDirectSound* GetDirectSound() const override { return Game_p != nullptr ? Game_p->DirectSound_p : nullptr; }
  IDirectSoundBuffer* GetPrimaryBuffer() const override { return Game_p != nullptr ? Game_p->PrimaryBuffer_p : nullptr; }
  void PrintConsoleLine(const ZString& line) const override {
    if (Game_p != nullptr && Game_p->Console_p != nullptr) Game_p->Console_p->Print(line);
  }
  ZGameManager* Game_p = nullptr;
};

// Made on first use and never destroyed: the game manager is a static object of
// another file, so its destructor may run after this file's statics are gone.
GameSoundServices& SoundServices() {
  static GameSoundServices* services = new GameSoundServices();
  return *services;
}

// What scene objects read of the game: the frame's game-time step, the game
// time, the fog of war and the local player's side (the first network client's group).
class GameSceneEnvironment : public ZSceneEnvironment {
public:
  std::uint32_t GetGameTimeStepMs() const override {
    const ZApplication* app = ZApplication::Instance;
    return app != nullptr ? app->GameTime_ui - app->PrevGameTime_ui : 0;
  }
  std::uint32_t GetRealTimeStepMs() const override {
    const ZApplication* app = ZApplication::Instance;
    return app != nullptr ? app->RealTime_ui - app->PrevRealTime_ui : 0;
  }
  bool IsFogOfWarOn() const override { return Game_p != nullptr && Game_p->FogOfWar_b != 0; }
  std::uint32_t GetGameTimeMs() const override {
    const ZApplication* app = ZApplication::Instance;
    return app != nullptr ? app->GameTime_ui : 0;
  }
  bool GetLocalPlayerGroup(std::int32_t& group) const override {
    if (Game_p == nullptr || Game_p->GetNetworkClients().empty()) return false;
    group = Game_p->GetNetworkClients().front()->GetGroupID();
    return true;
  }
  bool GetLocalPlayerCharacter(ZPythonObject& character) const override {
    if (Game_p == nullptr || Game_p->GetNetworkClients().empty()) return false;
    character = Game_p->GetNetworkClients().front()->GetCharacter();
    return true;
  }
  void PrintConsole(const ZString& line) const override {
    if (Game_p != nullptr && Game_p->Console_p != nullptr) Game_p->Console_p->Print(line);
  }
  ZGameManager* Game_p = nullptr;
};

ZGameMapLoadHost& MapLoadHost() {
  static ZGameMapLoadHost* host = new ZGameMapLoadHost();
  return *host;
}

// Maps being loaded: a script that asks for another scene meanwhile is refused.
int g_MapLoads = 0;

GameSceneEnvironment& SceneEnvironment() {
  static GameSceneEnvironment* environment = new GameSceneEnvironment();
  return *environment;
}

void RequestQuit() {
  ZGameManager* game = ZGameManager::Instance;
  if (game != nullptr && game->GetWindow() != nullptr) game->Quit_b = 1;
}

// The end's grace for script threads stops at a second close or SIGTERM (which
// the window system's message reading turns into a WM_CLOSE). Nothing else is
// taken from the queue: the game is past its last frame.
bool TakeCloseMessages() {
  bool taken = false;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, WM_CLOSE, WM_CLOSE, PM_REMOVE)) taken = true;
  return taken;
}

void SceneGone(ZScene* scene) {
  if (ZGameManager::Instance != nullptr) ZGameManager::Instance->SceneDestroyed(scene);
}

void FogOfWarFromScene(bool on) {
  if (ZGameManager::Instance != nullptr) ZGameManager::Instance->FogOfWar_b = on ? 1 : 0;
}

// After the scene: the lobby's dialogs, then the console over them.
void DrawOverlay() {
  ZGameManager* game = ZGameManager::Instance;
  if (game == nullptr) return;
  if (game->GetWindow() != nullptr) ZDialogPainter::Render(game->GetWindow()->Window_h, DefaultFont_p);
  if (game->Console_p == nullptr) return;
  game->Console_p->Update();
  game->Console_p->Render();
}

bool SceneName(ZString& name) {
  ZGameManager* game = ZGameManager::Instance;
  if (game == nullptr || game->GetScene() == nullptr) return false;
  name = game->GetScene()->GetName();
  return true;
}

// Makes a folder; true when it was made or already exists.
bool MakeFolder(const std::string& path) {
  const std::string resolved = WhResolvePath(path);
  if (::mkdir(resolved.c_str(), 0777) == 0) return true;
  return errno == EEXIST;
}

// A resource of the expected class, or null (the reference dropped) for anything else.
template <class T> T* AsClass(ZResource* resource, int classId) {
  if (resource == nullptr) return nullptr;
  if (resource->GetClassId() == classId) return static_cast<T*>(resource);
  resource->Release();
  return nullptr;
}

// The script areas fill their registration slots of "gamemodule".
void InstallModuleRegistrations() {
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_Scene, &ZPyScene::InitModule);
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_GameManager, &ZGameManager::RegisterModule);
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_Texture, &ZPyTexture::InitModule);
  ZPyMaterial::RegisterScriptTypes(); // Material, ShaderPass and TCModScale
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_Sound3DEx, &ZPySound3DEx::InitModule);
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_GraphObject, &ZPyGraphObject::InitModule);
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_TexturedLine, &ZPyTexturedLine::InitModule);
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_Light, &ZPyLight::InitModule);
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_Billboard, &ZPyBillboard::InitModule);
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_Billboard3D, &ZPyBillboard3D::InitModule);
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_DomainShield, &ZPyDomainShield::InitModule);
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_PlanarProjTexture, &ZPyPlanarProjTexture::InitModule);
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_Archive, &ZPyArchive::InitModule);
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_PPref, &ZPyPref::RegisterModule);
  ZPySpray::RegisterModuleSlots(); // Spray and the three modifier factories
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_MentalityCommandProcessor, &ZPyMentalityCommandProcessor::InitModule);
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_MentalityGameObject, &ZPyMentalityGameObject::InitModule);
}

} // namespace

ZGameManager::ZGameManager()
    : ResourceTable_p(nullptr), NetworkServer_p(nullptr), Window_p(nullptr), CurrentScene_p(nullptr),
      DirectSound_p(nullptr), PrimaryBuffer_p(nullptr), SoundEnabled_b(1), FogOfWar_b(1), Quit_b(0),
      Console_p(nullptr), ShutDown_b(false), FolderFailure_b(false), TimerIdEnd(1) {
  Instance = this;
  new ZPythonInterpreter();
  SoundServices().Game_p = this;
  ZSoundServices::Set(&SoundServices());
  ZMessageDispatcher::SetQuitRequest(&RequestQuit);
  ZPyBinding::SetQuitRequest(&RequestQuit);
  ZPythonInterpreter::SetGraceBreak(&TakeCloseMessages);
  ZScene::SetSceneGone(&SceneGone);
  ZScene::SetFogOfWarSink(&FogOfWarFromScene);
  ZScene::SetOverlayRenderer(&DrawOverlay);
  SceneEnvironment().Game_p = this;
  ZSceneEnvironment::Set(&SceneEnvironment());
  MapLoadHost().Game_p = this;
  ZMapLoadHost::Set(&MapLoadHost());
  ZConsole::StatsSource_p = ZSceneConsoleStats::Instance();
  ZPref::SetSceneNameSource(&SceneName);
  ZPref::SetConsoleLineSink([](const ZString& line) {
    ZGameManager* game = ZGameManager::Instance;
    if (game == nullptr || game->Console_p == nullptr) return false;
    game->Console_p->Print(line);
    return true;
  });
  ZLobbyHost::Set(&GameLobbyHost());
  ZPythonInterpreter::SetUserFolderSource([](std::string& folder) {
    return ZGameManager::Instance != nullptr && ZGameManager::Instance->GetUserFolder(folder);
  });
}

ZGameManager::~ZGameManager() {
  ClearTimers();
  CloseNetworkClients();
  delete NetworkServer_p;
  NetworkServer_p = nullptr;
  if (ZLobbyHost::Get() == &GameLobbyHost()) ZLobbyHost::Set(nullptr);
  if (ZSoundServices::Get() == &SoundServices()) ZSoundServices::Set(nullptr);
  SoundServices().Game_p = nullptr;
  ZScene::SetSceneGone(nullptr);
  ZScene::SetFogOfWarSink(nullptr);
  ZScene::SetOverlayRenderer(nullptr);
  if (ZSceneEnvironment::Get() == &SceneEnvironment()) ZSceneEnvironment::Set(nullptr);
  SceneEnvironment().Game_p = nullptr;
  if (ZMapLoadHost::Get() == &MapLoadHost()) ZMapLoadHost::Set(nullptr);
  MapLoadHost().Game_p = nullptr;
  if (ZConsole::StatsSource_p == ZSceneConsoleStats::Instance()) ZConsole::StatsSource_p = nullptr;
  ZMessageDispatcher::SetQuitRequest(nullptr);
  ZPyBinding::SetQuitRequest(nullptr);
  ZPythonInterpreter::SetGraceBreak(nullptr);
  ZPref::SetSceneNameSource(nullptr);
  ZPref::SetConsoleLineSink(nullptr);
  ZPythonInterpreter::SetUserFolderSource(nullptr);
  if (Instance == this) Instance = nullptr;
}

// ---------------------------------------------------------------------------
// Life cycle

void ZGameManager::SweepLeftBehindFiles() {
  // New files a killed game left in folders it may never write into again (a
  // random map's materials, a save slot) go at the start, once stale.
  constexpr int Depth = 8;
  std::string user;
  if (GetUserFolder(user)) {
    ZArchive::SettleMovedSaves(user); // a save cut while it was moved into its slot: before anything of it could be swept
    WhSweepLeftBehind(user, Depth);
  }
  WhSweepLeftBehind(WhResolvePath("data"), Depth);
}

bool ZGameManager::InitGame() {
  if (ShutDown_b) return false;
  // The start-up runs the game's scripts (the start-up lines, the material and
  // font modules, GM_INITGAME): it is one walk, and what they destroy is freed
  // when it ends. Before it, only the interpreter's own set-up has run.
  ZEngineWalk walk;

  ResourceTable_p = new ZResourceTable();
  ZResourceTable::SetActive(ResourceTable_p);
  ResourceTable_p->RegisterFileCreator(116, "texture", &ZTexture::CreateFromChunkFile, 1);
  ResourceTable_p->RegisterFileCreator(128, "graphobject", &ZGraphObject::CreateFromChunk, 0);
  ResourceTable_p->RegisterNamedCreator(0, "material", &ZMaterial::Create, 0);
  ResourceTable_p->RegisterNamedCreator(0, "font", &ZFont::Create, 0);
  ResourceTable_p->RegisterNamedCreator(0, "sound", &ZSoundResource::CreateSound, 0);
  ResourceTable_p->RegisterNamedCreator(0, "sound3d", &ZSoundResource::CreateSound3D, 0);
  ZSceneSoundEmitter::Install(); // scene objects' CreateSoundEx makes ambient emitters
  ResourceTable_p->RegisterNamedCreator(0, "mentalityobject", &ZMentalityGameObject::Create, 0);
  ZMap::Install(); // scenes make their nodes maps

  if (SoundEnabled_b) StartSound();

  InstallModuleRegistrations();
  if (!Dispatcher.InitGameModule()) return false;
  if (ZPythonInterpreter::Instance == nullptr) return false;
  const unsigned quits = ZPyBinding::GetQuitRequestCount();
  // A sys.exit() in the start-up's scripts is no refused start: the game ends as any quit does, from the main loop.
  if (!ZPythonInterpreter::Instance->Startup()) return ZPyBinding::GetQuitRequestCount() != quits && Quit_b != 0;
  if (FolderFailure_b) return false; // the user folder could not be made during the start-up
  SweepLeftBehindFiles();

  ReadTextPalette();

  WhiteMaterial_p = MakeWhiteMaterial("white.bmp");
  DefaultFont_p = LoadFont("wh_tahoma11");
  Console_p = ZConsoleOverlay::Create();

  ZPythonObject empty;
  empty.BuildTuple("");
  Dispatcher.SendMessageByName("GT_GENERAL", "GM_INITGAME", empty, empty);
  return true;
}

void ZGameManager::StartSound() {
  IDirectSound* device = nullptr;
  if (DirectSoundCreate(nullptr, &device, nullptr) != DS_OK || device == nullptr) {
    SoundEnabled_b = 0;
    return;
  }
  HWND window = Window_p != nullptr ? Window_p->Window_h : nullptr;
  if (device->SetCooperativeLevel(window, DSSCL_NORMAL) != DS_OK) {
    SoundEnabled_b = 0;
    device->Release();
    return;
  }
  DirectSound_p = device;
  DSBUFFERDESC desc{};
  desc.dwSize = WH_DSBUFFERDESC_SIZE32;
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
  const HRESULT hr = DirectSound_p->CreateSoundBuffer(&desc, &PrimaryBuffer_p, nullptr);
  if (hr != DS_OK || PrimaryBuffer_p == nullptr) {
    AssertFailed("SUCCEEDED( hr )", __FILE__, __LINE__, "ZGameManager::InitGame");
    // Sound code expects a primary buffer whenever sound is on: without one sound goes off.
    PrimaryBuffer_p = nullptr;
    ReleaseSound();
    SoundEnabled_b = 0;
  }
}

void ZGameManager::ReleaseSound() {
  if (PrimaryBuffer_p != nullptr) PrimaryBuffer_p->Release();
  PrimaryBuffer_p = nullptr;
  if (DirectSound_p != nullptr) DirectSound_p->Release();
  DirectSound_p = nullptr;
}

void ZGameManager::ReadTextPalette() {
  ZPythonObject ui;
  ui.ImportModule("ui");
  if (!ui.IsValid()) return;
  const ZPythonObject palette = ui.GetAttr("UI_TEXT_PALETTE");
  if (palette.GetType() != ZPythonObject::TypeList) return;
  for (int i = 0; i < palette.ListSize() && i < 32; ++i) {
    const ZPythonObject entry = palette.GetListItem(i);
    std::uint32_t packed = 0;
    for (int c = 0; c < 4; ++c) {
      const double value = entry.GetListItem(c).AsFloat();
      const std::uint32_t byte = static_cast<std::uint32_t>(static_cast<std::uint8_t>(static_cast<int>(value * 255.0)));
      packed |= byte << (8 * c);
    }
    UITextPalette[i] = packed;
  }
}

bool ZGameManager::ShutdownGame() {
  if (ShutDown_b) return true;
  // Inside a walk or a script call the game only asks to end: the teardown
  // runs from the main loop, once nothing that holds the game's objects is open.
  if (ZEngineWalk::IsActive()) {
    Quit_b = 1;
    return true;
  }
  return RunShutdown(!FolderFailure_b);
}

bool ZGameManager::RunShutdown(bool savePrefs) {
  ShutDown_b = true;
  BeginEnd();
  Dispatcher.Shutdown();
  if (savePrefs && Window_p != nullptr) Window_p->Save();
  ZMusic::DestroyAll(); // their streaming thread is joined and their script objects let go while the interpreter runs
  // The close that ended the game (and its copies to other top-level windows) is
  // used up: only a later one cuts the end's grace for script threads short.
  TakeCloseMessages();
  ZGameMapLoadHost::DropHeldInput(); // no frame delivers them any more
  ZPythonInterpreter::Release();
  delete Console_p;
  Console_p = nullptr;
  if (WhiteMaterial_p != nullptr) WhiteMaterial_p->Release();
  WhiteMaterial_p = nullptr;
  if (DefaultFont_p != nullptr) DefaultFont_p->Release();
  DefaultFont_p = nullptr;
  ReleaseSound();
  CloseNetworkServer();
  CloseNetworkClients();
  ReleaseMiniMapTexture();
  if (ResourceTable_p != nullptr) {
    if (ZResourceTable::GetActive() == ResourceTable_p) ZResourceTable::SetActive(nullptr);
    delete ResourceTable_p;
    ResourceTable_p = nullptr;
  }
  ClearTimers();
  if (EndWatched_b) WhEndWatch::End();
  EndWatched_b = false;
  return true;
}

// Bounded from its first step: the watch needs nothing of the scripts.
void ZGameManager::BeginEnd() {
  if (EndWatched_b) return;
  EndWatched_b = true;
  WhEndWatch::Begin();
}

void ZGameManager::GoOnAfterHalt() {
  Quit_b = 0;
  if (EndWatched_b && !ShutDown_b) WhEndWatch::End();
  if (!ShutDown_b) EndWatched_b = false;
}

// ---------------------------------------------------------------------------
// Frame

void ZGameManager::Tick() {
  if (ShutDown_b) return;
  // The frame is one walk: what its scripts delete is freed after the swap.
  ZEngineWalk walk;
  const bool hadConsole = Dispatcher.GetCurrentConsoleIndex() >= 0;
  GameTimer(ZTimer_GetElapsedTime);
  Dispatcher.SetNeedBreak(false);
  if (CurrentScene_p != nullptr && CurrentScene_p->HasLandscape()) {
    std::snprintf(PushActivityLabel(), ZActivityLabelSize, "ZGameManager::Tick(): UpdateShadow");
    CurrentScene_p->UpdateShadowCaster();
    PopActivityLabel();
  }
  if (RenderBackEnd_p != nullptr) RenderBackEnd_p->Clear(0x4C4C4C4Cu, 1.0f, 0, 7);
  UpdateScene();
  Render();
  // A script call with no dispatch around it (a render callable, an animation
  // callback, a unit's reaction) that left no console current ends the game as
  // a handler's does; one that made a new console current meanwhile does not.
  if (hadConsole && !ShutDown_b && Dispatcher.GetCurrentConsoleIndex() < 0) RequestQuit();
  if (RenderBackEnd_p != nullptr) RenderBackEnd_p->SwapBuffers();
}

void ZGameManager::UpdateScene() {
  if (Window_p == nullptr || ShutDown_b) return;
  ZEngineWalk walk; // the frame's messages, the scene's update and the timers call scripts
  const ZApplication* app = ZApplication::Instance;
  const std::uint32_t realStep = app != nullptr ? app->RealTime_ui - app->PrevRealTime_ui : 0;

  // The real step goes to the scripts at the product's full precision (3000 ms: 3.00000014).
  const double realDelta = static_cast<double>(realStep) * static_cast<double>(TimeScale);
  if (realDelta != 0.0) {
    ZPythonObject args;
    args.BuildTuple("f", realDelta);
    Dispatcher.SendMessage(0, 10, ZPythonObject::PyNone, args);
  }
  // Read only now: a code 10 handler may have paused the game, which ends this frame's game step.
  app = ZApplication::Instance;
  const std::uint32_t gameStep = app != nullptr ? app->GameTime_ui - app->PrevGameTime_ui : 0;
  float gameDelta = static_cast<float>(gameStep) * TimeScale;
  if (gameDelta > MaxGameTimeStep) gameDelta = MaxGameTimeStep;
  if (gameDelta != 0.0f && !ShutDown_b) {
    ZPythonObject args;
    args.BuildTuple("f", static_cast<double>(gameDelta));
    Dispatcher.SendMessage(0, 7, ZPythonObject::PyNone, args);
  }

  if (CurrentScene_p != nullptr && !ShutDown_b) {
    std::snprintf(PushActivityLabel(), ZActivityLabelSize, "ZGameManager::UpdateScene CurrentScene_p->Update()");
    CurrentScene_p->Update();
    PopActivityLabel();
  }

  if (Timers_v.empty() || ShutDown_b) return;
  std::snprintf(PushActivityLabel(), ZActivityLabelSize, "ZGameManager::UpdateScene UpdateTimers");
  // Only the timers present now run this frame; those added by a callback wait for
  // the next. A callback may kill timers or run nested frames that erase them, so
  // the bound is re-checked against the vector on every pass.
  std::size_t n = Timers_v.size();
  for (std::size_t i = 0; i < n && i < Timers_v.size() && !ShutDown_b;) {
    Timers_v[i].Remaining -= gameDelta;
    if (Timers_v[i].Callable.IsNone()) {
      EraseTimer(i);
      --n;
      continue;
    }
    if (Timers_v[i].Remaining <= 0.0f) {
      Timers_v[i].Remaining = Timers_v[i].Period;
      const std::int32_t id = Timers_v[i].Id;
      const ZPythonObject callable = Timers_v[i].Callable;
      ZPythonObject args;
      args.BuildTuple("i", id);
      const bool hadConsole = Dispatcher.GetCurrentConsoleIndex() >= 0;
      callable.Call(args);
      // The vector may have changed under the call: find the timer again by its place.
      if (ShutDown_b) break;
      // A callback that freed every console (HaltGame) ends the game as a message
      // handler's does: no dispatch runs around a timer to see it, so look here.
      if (hadConsole && Dispatcher.GetCurrentConsoleIndex() < 0) {
        RequestQuit();
        break;
      }
      if (i < Timers_v.size() && Timers_v[i].Id == id && Timers_v[i].Callable.IsNone()) {
        EraseTimer(i);
        --n;
        continue;
      }
    }
    ++i;
  }
  PopActivityLabel();
}

void ZGameManager::Render() {
  if (RenderBackEnd_p == nullptr || ShutDown_b) return;
  ZEngineWalk walk;
  if (RenderFrontEnd_p != nullptr && RenderFrontEnd_p->DynamicVB_p != nullptr)
    RenderFrontEnd_p->DynamicVB_p->mDiscardNext = true;
  RenderBackEnd_p->BeginFrame();
  if (RenderFrontEnd_p != nullptr) RenderFrontEnd_p->ResetStats();
  if (CurrentScene_p != nullptr) CurrentScene_p->Render();
  if (RenderBackEnd_p != nullptr) RenderBackEnd_p->PrintErrors();
}

// ---------------------------------------------------------------------------
// Scenes

void ZGameManager::SetScene(ZScene* scene) {
  CurrentScene_p = scene;
  ZRenderBackEnd::CurrentScene_p = scene;
}

void ZGameManager::SceneDestroyed(ZScene* scene) {
  if (CurrentScene_p == scene) SetScene(nullptr);
}

// ---------------------------------------------------------------------------
// Script timers

int ZGameManager::GetFreeTimerId() const { return FreeTimerIds_s.empty() ? TimerIdEnd : *FreeTimerIds_s.begin(); }

int ZGameManager::SetTimer(float period, const ZPythonObject& callable) {
  const int id = GetFreeTimerId();
  Timers_v.push_back(ZScriptTimer{id, callable, period, period});
  if (id == TimerIdEnd)
    ++TimerIdEnd;
  else
    FreeTimerIds_s.erase(FreeTimerIds_s.begin());
  return id;
}

void ZGameManager::EraseTimer(std::size_t index) {
  const std::int32_t id = Timers_v[index].Id;
  Timers_v.erase(Timers_v.begin() + static_cast<std::ptrdiff_t>(index));
  if (id != TimerIdEnd - 1) {
    FreeTimerIds_s.insert(id);
    return;
  }
  // The highest id went: the free ids just below it join the open end.
  --TimerIdEnd;
  while (!FreeTimerIds_s.empty() && *FreeTimerIds_s.rbegin() == TimerIdEnd - 1) {
    FreeTimerIds_s.erase(std::prev(FreeTimerIds_s.end()));
    --TimerIdEnd;
  }
}

void ZGameManager::ClearTimers() {
  Timers_v.clear();
  FreeTimerIds_s.clear();
  TimerIdEnd = 1;
}

void ZGameManager::KillTimer(int id) {
  for (ZScriptTimer& t : Timers_v)
    if (t.Id == id) {
      t.Callable = ZPythonObject::PyNone;
      return;
    }
}

// ---------------------------------------------------------------------------
// Loading by kind

ZMaterial* ZGameManager::LoadMaterial(const ZString& name) {
  if (ResourceTable_p == nullptr) return nullptr;
  ZResource* resource = ResourceTable_p->LoadResource((ZString("mtl_") + name).c_str(), false, "material");
  ZMaterial* material = AsClass<ZMaterial>(resource, ZGraphObjClassId_Material);
  if (material == nullptr) {
    AssertFailed("mtl != NULL", __FILE__, __LINE__, "ZGameManager::LoadMaterial");
    return nullptr;
  }
  if (!material->Loaded_b) material->Load(name.c_str());
  return material;
}

ZTexture* ZGameManager::LoadTexture(const ZString& name) {
  if (ResourceTable_p == nullptr) return nullptr;
  return AsClass<ZTexture>(ResourceTable_p->LoadResource(name.c_str(), true, "texture"), ZGraphObjClassId_Texture);
}

ZMaterial* ZGameManager::MakeWhiteMaterial(const ZString& name) {
  ZMaterial* copy = nullptr;
  if (ZTexture* texture = LoadTexture(name)) {
    ZMaterial* loaded = LoadMaterial(name);
    if (loaded != nullptr) {
      copy = loaded->Duplicate();
      loaded->Release();
    }
    texture->Release();
  } else {
    // Loading the material would stop the start on the missing-texture assertion
    // box. Plain shapes only need white texels; a data folder without them still runs.
    OutputDebugStringA((ZString("Texture not found: \"") + name +
                        "\": plain shapes are drawn with a white texture of the engine's own\n")
                           .c_str());
    copy = new ZMaterial();
    ZShaderPass* pass = copy->AddPass();
    ZTexture* white = new ZTexture();
    white->SetName(name);
    const unsigned char texel[3] = {0xFF, 0xFF, 0xFF};
    if (white->CreateFromMemory(1, 1, 3, texel)) pass->AddTextureObject(white);
    white->Release();
  }
  if (copy != nullptr && !copy->Passes_vp.empty()) copy->Passes_vp[0]->BlendFunc = 6;
  return copy;
}

ZResource* ZGameManager::LoadGraphObject(const ZString& name) {
  if (ResourceTable_p == nullptr) return nullptr;
  ZResource* object = ResourceTable_p->LoadResource(name.c_str(), true, "graphobject");
  if (object != nullptr) object->SetName(name);
  return object;
}

ZFont* ZGameManager::LoadFont(const ZString& name) {
  if (ResourceTable_p == nullptr) return nullptr;
  ZResource* resource = ResourceTable_p->LoadResource((ZString("fnt_") + name).c_str(), false, "font");
  ZFont* font = AsClass<ZFont>(resource, ZGraphObjClassId_Font);
  if (font == nullptr) {
    AssertFailed("fnt != NULL", __FILE__, __LINE__, "ZGameManager::LoadFont");
    return nullptr;
  }
  if (!font->Loaded_b) font->LoadByName(name.c_str());
  return font;
}

ZResource* ZGameManager::LoadSound(const ZString& name) { return ZSoundResource::LoadSound(name); }

ZResource* ZGameManager::LoadSound3D(const ZString& name) { return ZSoundResource::LoadSound3D(name); }

ZResource* ZGameManager::LoadSceneObject(const ZString& name) {
  if (ResourceTable_p == nullptr) return nullptr;
  ZResource* resource = ResourceTable_p->LoadResource((ZString("mental_") + name).c_str(), false, "mentalityobject");
  ZMentalityCommandProcessor* unit = dynamic_cast<ZMentalityCommandProcessor*>(resource);
  if (unit == nullptr) {
    if (resource != nullptr) resource->Release();
    AssertFailed("obj != NULL", __FILE__, __LINE__, "ZGameManager::LoadSceneObject");
    return nullptr;
  }
  if (!unit->IsInitialized()) unit->InitByName(name.c_str());
  return unit;
}

// ---------------------------------------------------------------------------
// Maps and scenes

bool ZGameManager::IsMapNameSafe(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const char* p = name; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') return false;
  return true;
}

bool ZGameManager::LoadMap(const char* name) {
  if (ShutDown_b || !IsMapNameSafe(name)) return false;
  ZEngineWalk walk; // the load runs the map's scripts, which may delete the scene
  const std::string base = std::string("data\\maps\\") + name;
  // The path constructor reads the packed form too.
  ZChunkFile file((base + ".map").c_str(), ZChunkFile_Read, true, ZMapWriter::MaxFileBytes);
  if (!file.IsReady()) return false;
  ZScene* scene = CurrentScene_p;
  if (scene == nullptr) return false;
  scene->SetName(name);
  ++g_MapLoads;
  const bool landscape = scene->LoadLandscape(file);
  --g_MapLoads;
  if (!landscape || CurrentScene_p != scene || ShutDown_b) return false;
  // A landscape whose loader already built its nodes map keeps it.
  if (scene->GetNodesMap() == nullptr) scene->LoadNodesMap((base + ".ndm").c_str());
  // The scene may have gone while its map loaded (a script ran nested frames).
  if (CurrentScene_p != scene || ShutDown_b) return true;
  const ZPythonObject script = scene->GetScriptObject();
  if (script.IsValid()) {
    ZPythonObject empty;
    empty.BuildTuple("");
    script.GetAttr("InitializeData").Call(empty);
  }
  return true;
}

bool ZGameManager::LoadScene(const char* name, const ZPythonObject& argument) {
  if (ShutDown_b || g_MapLoads > 0) return false;
  ZEngineWalk walk;
  ZApplication* app = ZApplication::Instance;
  if (app != nullptr) app->SetPaused(true);
  bool loaded = false;
  if (CurrentScene_p != nullptr) {
    if (argument.IsValid() && IsMapNameSafe(name)) {
      ZPythonObject module;
      module.ImportModule(name);
      ZPythonObject args;
      args.BuildTuple("O", &argument);
      const ZPythonObject initialize = module.GetAttr("Initialize");
      const ZPythonObject result = initialize.IsValid() ? initialize.Call(args) : ZPythonObject::PyNone;
      if (CurrentScene_p != nullptr) CurrentScene_p->SetScriptObject(result);
    }
    if (CurrentScene_p != nullptr) loaded = LoadMap(name);
  }
  if (app != nullptr && ZApplication::Instance == app) app->SetPaused(false);
  return loaded;
}

// ---------------------------------------------------------------------------
// Network holders

ZNetworkServer* ZGameManager::CreateNetworkServer(bool networked, const ZString& sessionName) {
  const bool made = NetworkServer_p == nullptr;
  if (made) NetworkServer_p = new ZNetworkServer(sessionName);
  ZNetworkServer* server = NetworkServer_p;
  // Hosting reads the network module, whose scripts may close this server or make another.
  if (server->Host(!networked) && NetworkServer_p == server) return server;
  // A failed hosting is reported, and a server this request made is not kept:
  // an unhosted server would take local players into a session that never starts.
  if (made && NetworkServer_p == server) CloseNetworkServer();
  return nullptr;
}

// The holders forget a server or client at once (scripts see it gone, a walk
// over it stops at its next step) and free it once no engine walk is open.
bool ZGameManager::CloseNetworkServer() {
  ZNetworkServer* server = NetworkServer_p;
  if (server == nullptr) return true;
  NetworkServer_p = nullptr;
  ZNetworkServer::Discard(server);
  return true;
}

ZNetworkClient* ZGameManager::CreateNetworkClient(bool local) {
  ZNetworkClient* client = new ZNetworkClient();
  NetworkClients_vp.push_back(client);
  if (!client->Init("", local)) return nullptr;
  return client;
}

void ZGameManager::CloseNetworkClients() {
  // Taken out of the list first: closing a client may reach code that walks the list.
  std::vector<ZNetworkClient*> clients;
  clients.swap(NetworkClients_vp);
  for (ZNetworkClient* client : clients) ZNetworkClient::Discard(client);
}

bool ZGameManager::RemoveNetworkClient(const void* playerName) {
  for (std::size_t i = 0; i < NetworkClients_vp.size(); ++i) {
    ZNetworkClient* client = NetworkClients_vp[i];
    if (static_cast<const void*>(&client->PlayerName) != playerName) continue;
    NetworkClients_vp.erase(NetworkClients_vp.begin() + static_cast<std::ptrdiff_t>(i));
    ZNetworkClient::Discard(client);
    return true;
  }
  return false;
}

bool ZGameManager::CreateSinglePlayerGame() {
  CloseNetworkClients();
  CloseNetworkServer();
  CreateNetworkServer(false, "WyrmHarbour");
  ZNetworkClient* client = CreateNetworkClient(true);
  return client != nullptr && client->ConnectToLocalServer();
}

// ---------------------------------------------------------------------------
// Other

bool ZGameManager::IsKeyPressed(int code) const {
  if (code < 0 || code > 255) {
    AssertFailed("keycode >= 0 && keycode <= 255", __FILE__, __LINE__, "ZGameManager::IsKeyPressed");
    return false;
  }
  return Window_p != nullptr && Window_p->KeyStates[code] != 0;
}

bool ZGameManager::GetShellFolderPath(std::string& folder, int folderId) {
  if (folderId != ShellFolderPersonal) return false;
  const std::string documents = WhGetDocumentsFolder();
  if (documents.empty()) return false;
  folder = documents;
  return true;
}

bool ZGameManager::GetUserFolder(std::string& folder) {
  std::string path = "C:";
  std::string documents;
  if (GetShellFolderPath(documents, ShellFolderPersonal)) path = documents;
  path += "\\Zimbrel Games\\";
  bool made = MakeFolder(path);
  if (made) {
    path += "Wyrm Harbour\\";
    made = MakeFolder(path);
  }
  if (made) {
    folder = WhNormalizePath(path);
    return true;
  }
  // The game ends without writing the preferences; the teardown waits for the main loop (or the failed start's end).
  if (!FolderFailure_b) {
    FolderFailure_b = true;
    ShowErrorBox(UserFolderError, MB_OK);
  }
  Quit_b = 1;
  return false;
}
