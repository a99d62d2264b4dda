#include "scene/world/ZScene.h"

#include "core/ZActivityLabel.h"
#include "core/ZAssert.h"
#include "core/ZChunkFile.h"
#include "core/ZEngineWalk.h"
#include "core/ZMatrix4.h"
#include "core/ZPythonInterpreter.h"
#include "platform/WhInput.h"
#include "platform/WhMemory.h"
#include "platform/WhWindow.h"
#include "render/ZDrawHelpers.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZRenderTypes.h"
#include "scene/base/ZCamera.h"
#include "scene/base/ZNodesMapInterface.h"
#include "scene/base/ZSceneEnvironment.h"
#include "scene/base/ZScriptFactory.h"
#include "scene/base/ZUnitPart.h"
#include "scene/mesh/ZGraphObject.h"
#include "scene/mesh/ZGraphObjectBase.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/world/ZSceneMapLoad.h"
#include "scene/world/ZShadowMap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

float ZScene::PickProbeX = 20.0f;
float ZScene::PickProbeZ = 20.0f;

namespace {

ZScene::OverlayRenderer g_Overlay = nullptr;
ZScene::FogOfWarSink g_FogOfWar = nullptr;
ZScene::SceneGone g_SceneGone = nullptr;

// Runs a step of the render under its activity label.
template <class Step> void Labelled(const char* label, Step step) {
  std::snprintf(PushActivityLabel(), ZActivityLabelSize, "%s", label);
  step();
  PopActivityLabel();
}

void SetCameraTransforms(const ZCamera* camera) {
  if (RenderBackEnd_p == nullptr) return;
  RenderBackEnd_p->SetTransform(ZTransform_World, ZMatrix4::Identity.m);
  if (camera == nullptr) return;
  RenderBackEnd_p->SetTransform(ZTransform_View, camera->ViewMatrix.m);
  RenderBackEnd_p->SetTransform(ZTransform_Projection, camera->ProjectionMatrix.m);
}

// What a step of a frame list's walk asks for next.
enum class WalkNext { Advance, SameIndex, Stop };

// Walks a frame list from the front: holes are erased on the spot and the same
// index is looked at again; the bound is re-read every step, since the call may
// add or remove entries. Stop ends the walk without touching the list again
// (the scene that owns it may be gone); the result is false then.
template <class Step> bool WalkUnits(std::vector<ZUnitPart*>& list, Step step) {
  for (std::size_t i = 0; i < list.size();) {
    if (list[i] == nullptr) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    const WalkNext next = step(i);
    if (next == WalkNext::Stop) return false;
    if (next == WalkNext::Advance) ++i;
  }
  return true;
}

} // namespace

void ZScene::SetOverlayRenderer(OverlayRenderer renderer) { g_Overlay = renderer; }

void ZScene::SetFogOfWarSink(FogOfWarSink sink) { g_FogOfWar = sink; }

void ZScene::SetSceneGone(SceneGone callback) { g_SceneGone = callback; }

ZScene::ZScene()
    : Shadows_b(0), Bounds_b(0), Paths_b(0), Normals_b(0), Cells_b(0), Lights_b(0), Debug_b(0), Wireframe_b(0),
      NodesMap_b(0), OnePass_b(0), PickDebug_b(0), FastShadows_b(0), Billboards_b(0), ShadowColor(0),
      Camera_p(nullptr), LandscapeQuadTree_p(nullptr), SunDirection(0.0f, -1.0f, 0.0f), FogOfWar_b(1) {
  ReadRenderFlags();
  ShadowColor = 0xff7f7f7fu;
  Camera_p = new ZCamera(this);
  Camera_p->LookAt(ZVector3(15.0f, 30.0f, 15.0f), ZVector3(15.0f, 0.0f, 15.0f), ZVector3(0.0f, 0.0f, 1.0f));
}

ZPythonObject ZScene::GetPyObject() {
  if (IsDead()) return ZPythonObject::PyNone; // a deleted scene is never bound again
  if (PyWrapper.IsNone()) PyWrapper = ZPythonObject::Steal(ZScriptFactory<ZScene>::New(this));
  return PyWrapper;
}

void ZScene::Forget() {
  MarkDead();
  // Queued items may belong to objects of this scene: a flush under way ends here.
  if (RenderFrontEnd_p != nullptr) RenderFrontEnd_p->Clear();
  // A script may still hold the wrapper: it must no longer reach this scene.
  ZScriptFactory<ZScene>::Unbind(PyWrapper.GetObject(), this);
  if (ZRenderBackEnd::CurrentScene_p == this) ZRenderBackEnd::CurrentScene_p = nullptr;
  if (g_SceneGone) g_SceneGone(this);
}

void ZScene::Delete(ZScene* scene) {
  if (scene == nullptr || scene->IsDead()) return;
  scene->Forget();
  // The walk that runs the script asking for this (a frame, a load, a build)
  // may still be inside this scene: it is freed when the outermost walk ends.
  ZEngineWalk::DeferFree([scene] { delete scene; });
}

ZScene::~ZScene() {
  // Maps whose texels wait for a read-back keep references: a scene that goes
  // lets them go, and they are drawn again if they are still used.
  ZShadowMap::DropReadBacks();
  Forget();
  KillObjects();
  delete Camera_p;
  Camera_p = nullptr;
  DeleteNodesMap();
  if (LandscapeQuadTree_p != nullptr) {
    ZQuadTree* landscape = LandscapeQuadTree_p;
    LandscapeQuadTree_p = nullptr;
    landscape->Release();
  }
  // Each SetScene(null) empties its own slot (and may end other objects), so the table is re-read every step.
  for (std::size_t i = 0; i < Objects_vp.size(); ++i)
    if (ZGraphObjectBase* object = Objects_vp[i]) object->SetScene(nullptr);
  Objects_vp.clear();
  MentalObjects_vp.clear();
  // The listed processors hold no count of this scene: they must not reach it later.
  for (ZUnitPart* processor : CommandProcessors_vp)
    if (processor != nullptr && processor->Scene_p == this) processor->Scene_p = nullptr;
  CommandProcessors_vp.clear();
  ScriptObject.Clear();
  ZScriptFactory<ZScene>::Unbind(PyWrapper.GetObject(), this);
  PyWrapper.Clear();
  if (ZRenderBackEnd::CurrentScene_p == this) ZRenderBackEnd::CurrentScene_p = nullptr;
  WhReturnFreedMemory();
}

// ---------------------------------------------------------------------------
// Configuration

bool ZScene::ReadConfigFlag(const ZString& key) const {
  if (ZPythonInterpreter::Instance == nullptr) return true;
  // A missing module is normal here (a player without a configuration module): nothing is printed.
  const BYTE print = ZPythonInterpreter::PrintErrors;
  ZPythonInterpreter::PrintErrors = 0;
  ZPythonObject global, module;
  global.ImportModule("globalscript");
  const ZPythonObject user = global.IsValid() ? global.GetAttr("UserName") : ZPythonObject();
  if (user.GetType() == ZPythonObject::TypeString && user.AsString() != nullptr)
    module.ImportModule((ZString("cfg_") + user.AsString()).c_str());
  ZPythonInterpreter::PrintErrors = print;
  if (!module.IsValid()) return true;
  const ZPythonObject value = module.GetAttr(key.c_str());
  if (value.IsNone()) return true;
  return value.AsInt() != 0;
}

void ZScene::ReadRenderFlags() {
  ZEngineWalk walk; // each read may run a module's __getattr__, which may delete this scene
  Shadows_b = ReadConfigFlag("R_SHADOWS");
  Bounds_b = ReadConfigFlag("R_BOUNDS");
  Paths_b = ReadConfigFlag("R_PATHS");
  Debug_b = ReadConfigFlag("R_DEBUG");
  Normals_b = Cells_b = Lights_b = Wireframe_b = NodesMap_b = OnePass_b = PickDebug_b = 0;
  FogOfWar_b = ReadConfigFlag("FOG_OF_WAR");
  FastShadows_b = ReadConfigFlag("R_FASTSHADOWS");
  Billboards_b = ReadConfigFlag("R_BILLBOARDS");
  if (g_FogOfWar) g_FogOfWar(ReadConfigFlag("FOG_OF_WAR"));
}

// ---------------------------------------------------------------------------
// Per frame

void ZScene::Update() {
  ZEngineWalk walk; // what the scripts delete meanwhile is freed after the outermost walk
  if (Camera_p != nullptr) Camera_p->UpdateListener();
  // Scripts run inside the steps below (animation callbacks, unit reactions) may
  // make another scene current and delete this one: after every call that can
  // reach a script the update ends at once when this scene is gone.
  const std::uint32_t serial = GetSerial();
  if (ZQuadTree* landscape = LandscapeQuadTree_p) {
    landscape->AddRef(); // the tree's walk must outlive a scene deleted under it
    landscape->Update();
    landscape->Release();
    if (FindBySerial(serial) != this) return;
  }
  if (ZSceneEnvironment::GameTimeStep() == 0.0f) return; // paused

  const bool walked = WalkUnits(CommandProcessors_vp, [&](std::size_t i) {
    CommandProcessors_vp[i]->ProcessCommands();
    return FindBySerial(serial) != this ? WalkNext::Stop : WalkNext::Advance;
  });
  if (!walked) return;
  const bool walkedUnits = WalkUnits(MentalObjects_vp, [&](std::size_t i) {
    // The unit may remove itself, dropping the scene's reference: hold one across the call.
    ZUnitPart* unit = MentalObjects_vp[i];
    unit->AddRef();
    unit->UpdateBehaviourState();
    if (FindBySerial(serial) != this) {
      unit->Release();
      return WalkNext::Stop;
    }
    const bool removed = i < MentalObjects_vp.size() && MentalObjects_vp[i] == nullptr;
    if (removed) MentalObjects_vp.erase(MentalObjects_vp.begin() + static_cast<std::ptrdiff_t>(i));
    unit->Release();
    return removed ? WalkNext::SameIndex : WalkNext::Advance;
  });
  if (!walkedUnits) return;
  CommandProcessors_vp.erase(std::remove(CommandProcessors_vp.begin(), CommandProcessors_vp.end(), nullptr),
                             CommandProcessors_vp.end());
}

void ZScene::Render() {
  // Drawing reads script objects (the characters' sides for the fog of war) and
  // runs render callables: what they delete stays until the outermost walk ends.
  ZEngineWalk walk;
  // A frame drawn from inside another one's flush (a render callable loading a
  // map, whose progress runs whole frames) draws with a queue of its own.
  const bool nested = RenderFrontEnd_p != nullptr && RenderFrontEnd_p->BeginNestedQueue();
  RenderFrame();
  if (nested && RenderFrontEnd_p != nullptr) RenderFrontEnd_p->EndNestedQueue();
}

void ZScene::RenderFrame() {
  // The shadow textures drawn while the scene updated come back before the
  // window is drawn into: read then, they hold up nothing drawn after them.
  ZShadowMap::FinishReadBacks();
  if (RenderBackEnd_p != nullptr) {
    RECT client;
    if (GetClientRect(RenderBackEnd_p->Window_h, &client))
      RenderBackEnd_p->SetViewport(0, 0, client.right - client.left, client.bottom - client.top);
    RenderBackEnd_p->ResetTextureStages();
  }
  // Filing the world reads the fog's side from a script object, which may delete
  // this scene (freed when the walk ends): its frame ends at the next step then.
  Labelled("ZScene::Render()   RenderWorld", [&] { RenderWorld(); });
  if (IsDead()) return;
  Labelled("ZScene::Render()   RenderDecals", [] {});
  Labelled("ZScene::Render()   RenderBillboards", [&] { RenderBillboards(); });
  if (IsDead()) return;
  // The flush calls the queued objects' render callables, which may make another
  // scene current and delete this one: the frame of a scene that is gone ends there.
  const std::uint32_t serial = GetSerial();
  Labelled("ZScene::Render()   RenderFrontEnd_p->Flush", [&] {
    if (RenderFrontEnd_p == nullptr) return;
    // The frame's own view culls meshes that its last frame found hidden.
    if (Camera_p != nullptr)
      RenderFrontEnd_p->SetOcclusionView(GetSerial(), Camera_p->ViewMatrix.m, Camera_p->ProjectionMatrix.m);
    RenderFrontEnd_p->Flush();
  });
  if (FindBySerial(serial) != this) return;
  Labelled("ZScene::Render()   LandscapeQuadTree_p->FlushShadows", [&] {
    if (LandscapeQuadTree_p != nullptr) LandscapeQuadTree_p->FlushShadows();
  });
  SetCameraTransforms(Camera_p);
  if (Debug_b) {
    const ZVector3 origin;
    DrawLine(origin, ZVector3(50.0f, 0.0f, 0.0f), 2.0f, 0xff0000ffu);
    DrawLine(origin, ZVector3(0.0f, 50.0f, 0.0f), 2.0f, 0xffff0000u);
    DrawLine(origin, ZVector3(0.0f, 0.0f, 50.0f), 2.0f, 0xff00ff00u);
  }
  if (PickDebug_b && LandscapeQuadTree_p != nullptr) DrawPickProbe();
  RenderOverlay();
}

void ZScene::DrawPickProbe() {
  if (GetAsyncKeyState('G')) PickProbeX -= 0.1f;
  if (GetAsyncKeyState('H')) PickProbeX += 0.1f;
  if (GetAsyncKeyState('J')) PickProbeZ -= 0.1f;
  if (GetAsyncKeyState('K')) PickProbeZ += 0.1f;
  DrawLine(ZVector3(PickProbeX, 100.0f, PickProbeZ), ZVector3(PickProbeX, -100.0f, PickProbeZ), 1.0f, 0xff00ff00u);
  ZRayHitMap hits;
  LandscapeQuadTree_p->IntersectRay(ZVector3(PickProbeX, -100.0f, PickProbeZ), ZVector3(0.0f, 1.0f, 0.0f), hits);
  for (const ZRayHitMap::Entry& entry : hits)
    for (const ZRayHit& hit : entry.second) DrawWireSphere(hit.Point, 0.5f, 30, 0xffffff00u);
}

void ZScene::RenderWorld() {
  SetCameraTransforms(Camera_p);
  if (LandscapeQuadTree_p == nullptr) return;
  if (NodesMap_b) {
    if (ZNodesMapInterface* map = GetNodesMap()) map->DrawDebug();
  }
  LandscapeQuadTree_p->AddToRenderQueue();
}

void ZScene::RenderBillboards() {
  if (!Billboards_b) return;
  for (std::size_t i = 0; i < Billboards_vp.size(); ++i)
    if (Billboards_vp[i]->IsVisible()) Billboards_vp[i]->AddToRenderQueue();
}

void ZScene::RenderOverlay() {
  if (g_Overlay) g_Overlay();
}

// ---------------------------------------------------------------------------
// Object table

std::int32_t ZScene::RegisterObject(ZGraphObjectBase* object) {
  if (object->SceneIndex != ZGraphObjectBase::NotRegistered) return static_cast<std::int32_t>(object->SceneIndex);
  object->AddRef();
  Objects_vp.push_back(object);
  if (OutsideMapDepth_i > 0) OutsideMapSlots_v.push_back(static_cast<std::uint32_t>(Objects_vp.size() - 1));
  return static_cast<std::int32_t>(Objects_vp.size() - 1);
}

void ZScene::UnregisterObject(std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= Objects_vp.size()) return;
  ZGraphObjectBase* object = Objects_vp[static_cast<std::size_t>(index)];
  if (object == nullptr) return;
  Objects_vp[static_cast<std::size_t>(index)] = nullptr;
  object->SceneIndex = ZGraphObjectBase::NotRegistered;
  if (object->TableScene_p == this) object->TableScene_p = nullptr;
  object->Release();
}

ZGraphObjectBase* ZScene::GetRegisteredObject(std::int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= Objects_vp.size()) return nullptr;
  return Objects_vp[static_cast<std::size_t>(index)];
}

// Slots in files (the nodes map's owners) count from the landscape: the table
// only grows, so a map loaded after another one, or after anything else the
// scene registered, starts at a slot of that session. Counted from the
// landscape, the map's objects have the same numbers in every session.
namespace {

// The landscape's own slot in the table, or -1.
std::int64_t LandscapeSlot(const ZScene& scene) {
  const ZQuadTree* landscape = scene.LandscapeQuadTree_p;
  if (landscape == nullptr || landscape->TableScene_p != &scene || landscape->SceneIndex == ZGraphObjectBase::NotRegistered)
    return -1;
  return static_cast<std::int64_t>(landscape->SceneIndex);
}

} // namespace

// Objects registered while scripts ran in a map load are skipped in the count:
// when they come (which frame, which timer) is no part of the map.
std::uint32_t ZScene::CountOutsideMap(std::int64_t first, std::int64_t last) const {
  const auto from = std::lower_bound(OutsideMapSlots_v.begin(), OutsideMapSlots_v.end(), first);
  const auto to = std::upper_bound(OutsideMapSlots_v.begin(), OutsideMapSlots_v.end(), last);
  return from < to ? static_cast<std::uint32_t>(to - from) : 0u;
}

std::int32_t ZScene::GetMapSlot(const ZGraphObjectBase* object) const {
  const std::int64_t base = LandscapeSlot(*this);
  if (object == nullptr || base < 0 || object->TableScene_p != this || object->SceneIndex == ZGraphObjectBase::NotRegistered)
    return -1;
  const std::int64_t index = static_cast<std::int64_t>(object->SceneIndex);
  if (index < base || std::binary_search(OutsideMapSlots_v.begin(), OutsideMapSlots_v.end(), index)) return -1;
  return static_cast<std::int32_t>(index - base - CountOutsideMap(base, index));
}

ZGraphObjectBase* ZScene::GetMapSlotObject(std::int32_t slot) const {
  const std::int64_t base = LandscapeSlot(*this);
  if (slot < 0 || base < 0) return nullptr;
  // The index whose map slot is slot: each object skipped up to it moves it on by one.
  std::int64_t index = base + slot;
  for (;;) {
    const std::int64_t next = base + slot + CountOutsideMap(base, index);
    if (next == index) break;
    index = next;
  }
  if (index >= static_cast<std::int64_t>(Objects_vp.size())) return nullptr;
  return Objects_vp[static_cast<std::size_t>(index)];
}

ZScene::OutsideMapScope::OutsideMapScope(ZScene* scene) : Scene_p(scene), Serial_ui(scene != nullptr ? scene->GetSerial() : 0) {
  if (Scene_p != nullptr) ++Scene_p->OutsideMapDepth_i;
}

ZScene::OutsideMapScope::~OutsideMapScope() {
  if (Scene_p != nullptr && ZScene::FindBySerial(Serial_ui) == Scene_p) --Scene_p->OutsideMapDepth_i;
}

// ---------------------------------------------------------------------------
// Lists

void ZScene::AddMentalObject(ZUnitPart* unit, std::int32_t layer) {
  if (unit == nullptr) {
    AssertFailed("obj", __FILE__, __LINE__, "ZScene::AddMentalObject");
    return;
  }
  ZGraphObjectBase* object = unit->GetGraphObject();
  if (unit->IsBound()) {
    unit->AddRef();
    MentalObjects_vp.push_back(unit);
    // A unit coming from another scene stood on that scene's nodes map.
    if (unit->Scene_p != this) unit->LeaveNodesMap();
    unit->Scene_p = this;
  } else if (object != nullptr) {
    object->SetMentalityPart(nullptr);
  }
  if (object == nullptr || object->GetName().empty()) return;
  if (layer < 0 || layer >= ZQuadTree::LayerCount) return; // a layer from a file that names none of the ten
  MakeLandscape()->InsertGraphObject(object, layer);
  object->SetScene(this);
}

void ZScene::RemoveMentalObject(ZUnitPart* unit) {
  const auto it = std::find(MentalObjects_vp.begin(), MentalObjects_vp.end(), unit);
  if (unit == nullptr || it == MentalObjects_vp.end()) return;
  *it = nullptr; // the hole is erased by the next update's walk
  unit->Shutdown();
  unit->Release();
}

void ZScene::AddCommandProcessor(ZUnitPart* processor) {
  if (processor != nullptr) CommandProcessors_vp.push_back(processor);
}

void ZScene::RemoveCommandProcessor(ZUnitPart* processor) {
  for (ZUnitPart*& entry : CommandProcessors_vp)
    if (entry == processor) entry = nullptr;
}

bool ZScene::EraseBillboard(ZGraphObjectBase* billboard) {
  const auto it = std::find(Billboards_vp.begin(), Billboards_vp.end(), billboard);
  if (it == Billboards_vp.end()) return false;
  Billboards_vp.erase(it);
  billboard->Release();
  return true;
}

void ZScene::AddBillboard(ZGraphObjectBase* billboard) {
  if (billboard == nullptr) return;
  billboard->AddRef(); // the list's reference; taken first, so that leaving another list cannot end it
  // A billboard moved from another scene leaves that scene's list, or both would draw it.
  if (ZScene* old = ZScene::Of(billboard->GetScene())) old->EraseBillboard(billboard);
  billboard->SetScene(this);
  const int priority = billboard->GetPriority();
  const auto at = std::find_if(Billboards_vp.begin(), Billboards_vp.end(),
                               [&](const ZGraphObjectBase* listed) { return listed->GetPriority() > priority; });
  Billboards_vp.insert(at, billboard);
}

void ZScene::RemoveBillboard(ZGraphObjectBase* billboard) {
  const auto it = std::find(Billboards_vp.begin(), Billboards_vp.end(), billboard);
  if (billboard == nullptr || it == Billboards_vp.end()) return;
  Billboards_vp.erase(it);
  billboard->SetScene(nullptr);
  billboard->Release();
}

void ZScene::KillObjects() {
  // The script's Dest and the units' shutdowns may delete this scene (not while
  // it is already being deleted, when it is no longer listed as living): the
  // work ends at once then.
  const std::uint32_t serial = GetSerial();
  const bool living = FindBySerial(serial) == this;
  const auto gone = [&] { return living && FindBySerial(serial) != this; };
  if (ScriptObject.IsValid()) {
    const ZPythonObject dest = ScriptObject.GetAttr("Dest");
    if (dest.IsValid()) dest.Call(ZPythonObject());
    if (gone()) return;
  }
  std::vector<ZGraphObjectBase*> billboards;
  billboards.swap(Billboards_vp);
  for (ZGraphObjectBase* billboard : billboards) {
    // A billboard kept by a script must not point at this scene once it is gone.
    billboard->SetScene(nullptr);
    billboard->Release();
  }
  if (gone()) return;
  for (std::size_t i = 0; i < MentalObjects_vp.size(); ++i) {
    ZUnitPart* unit = MentalObjects_vp[i];
    if (unit == nullptr) continue;
    MentalObjects_vp[i] = nullptr;
    unit->Shutdown();
    unit->Release();
    if (gone()) return;
  }
  MentalObjects_vp.clear();
}

// ---------------------------------------------------------------------------
// Objects in the landscape

ZQuadTree* ZScene::MakeLandscape() {
  if (LandscapeQuadTree_p == nullptr) {
    LandscapeQuadTree_p = new ZQuadTree(nullptr);
    LandscapeQuadTree_p->SetScene(this);
  }
  return LandscapeQuadTree_p;
}

bool ZScene::AddGraphObjectBase(ZGraphObjectBase* object) {
  if (object == nullptr || LandscapeQuadTree_p == nullptr) return false;
  object->SetScene(this);
  LandscapeQuadTree_p->InsertObject(object);
  return true;
}

void ZScene::RemoveGraphObjectBase(ZGraphObjectBase* object) {
  if (object == nullptr || LandscapeQuadTree_p == nullptr) return;
  // The landscape's reference may be the last one but the table's: keep the object for the whole removal.
  object->AddRef();
  RemoveObjectMap(object);
  LandscapeQuadTree_p->RemoveObject(object);
  object->SetScene(nullptr);
  object->Release();
}

bool ZScene::InsertGraphObject(ZGraphObjectBase* object, std::int32_t layer) {
  if (object == nullptr || layer < 0 || layer >= ZQuadTree::LayerCount) return false;
  MakeLandscape()->InsertGraphObject(object, layer);
  object->SetScene(this);
  return true;
}

// ---------------------------------------------------------------------------
// Settings and loading

void ZScene::SetName(const char* name) { Name = name; }

bool ZScene::SetSunDirection(const ZVector3& direction) {
  // A NaN direction would reach every shadow map's planes.
  const float lengthSqr = direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
  if (!std::isfinite(lengthSqr) || lengthSqr <= 0.0f) return false;
  SunDirection = direction.GetNormalized();
  return true;
}

bool ZScene::LoadLandscape(ZChunkFile& file) {
  if (!file.IsReady()) return false;
  ZEngineWalk walk; // the load runs the map's and globalscript's scripts
  if (LandscapeQuadTree_p != nullptr) {
    // The old root map goes with its landscape.
    DeleteNodesMap();
    ZQuadTree* old = LandscapeQuadTree_p;
    LandscapeQuadTree_p = nullptr;
    // Out of the object table too (the tree, its nodes and what they file), or
    // the table would keep every replaced map alive until the scene ends.
    old->SetScene(nullptr);
    old->Release();
    WhReturnFreedMemory();
  }
  ZQuadTree* tree = new ZQuadTree(nullptr);
  LandscapeQuadTree_p = tree;
  tree->SetScene(this);
  // The loader's own hold: nested frames may drop the scene's reference.
  tree->AddRef();
  const std::uint32_t serial = GetSerial();
  ZSceneMapLoad placing(tree);
  const bool loaded = tree->Load(file, &placing);
  if (!loaded && FindBySerial(serial) == this && LandscapeQuadTree_p == tree) {
    LandscapeQuadTree_p = nullptr;
    tree->SetScene(nullptr);
    tree->Release();
  }
  tree->Release();
  return loaded;
}

void ZScene::UpdateShadowCaster() {
  // The textures of every caster that moved, drawn together; the rasteriser
  // draws them while the scene updates, and the first receiver reads them back.
  const ZShadowMap::ZBatch batch(true);
  if (LandscapeQuadTree_p != nullptr) LandscapeQuadTree_p->UpdateShadowCaster();
}

ZGraphObjectBase* ZScene::MakeShadowCaster(ZGraphObject* owner) {
  const ZGraphObject::ShadowCasterMaker maker = ZGraphObject::GetShadowCasterMaker();
  return (maker != nullptr ? maker : &ZShadowMap::MakeForOwner)(this, owner);
}

bool ZScene::HasLightGrid() const { return LandscapeQuadTree_p != nullptr && LandscapeQuadTree_p->HasLightGrid(); }

void ZScene::SampleLightGrid(const ZVector3* points, const ZVector3* normals, std::size_t count,
                             std::int32_t* out) const {
  const ZQuadTree* tree = LandscapeQuadTree_p;
  for (std::size_t i = 0; i < count; ++i)
    out[i] = static_cast<std::int32_t>(tree != nullptr ? tree->SampleLightGrid(points[i], normals[i]) : 0xFFFFFFFFu);
}
