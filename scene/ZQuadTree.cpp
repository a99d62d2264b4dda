#include "scene/ZQuadTree.h"

#include "core/ZAssert.h"
#include "scene/ZCamera.h"
#include "scene/ZScene.h"

#include <algorithm>

int ZQuadTree::VisibleObjects = 0;
int ZQuadTree::VisibleNodes = 0;
int ZQuadTree::RenderCalls = 0;

ZQuadTree::ZQuadTree(ZGraphObjectBase* parent) : ZGraphObjectBase(parent), RenderAll_b(false) {}

ZQuadTree::~ZQuadTree() {
  for (std::vector<ZGraphObjectBase*>& layer : ObjectLayers) {
    std::vector<ZGraphObjectBase*> objects;
    objects.swap(layer);
    for (ZGraphObjectBase* object : objects) {
      object->SetParent(nullptr);
      object->Release();
    }
  }
}

ZResource* ZQuadTree::Clone() {
  AddRef();
  return this;
}

int ZQuadTree::GetClassId() const { return ZGraphObjClassId_Terrain; }

void ZQuadTree::SetScene(ZScene* scene) {
  AddRef();
  for (std::vector<ZGraphObjectBase*>& layer : ObjectLayers)
    for (std::size_t i = 0; i < layer.size(); ++i) layer[i]->SetScene(scene);
  ZGraphObjectBase::SetScene(scene);
  Release();
}

void ZQuadTree::RemoveChild(ZGraphObjectBase* child) {
  for (std::vector<ZGraphObjectBase*>& layer : ObjectLayers) {
    const auto it = std::find(layer.begin(), layer.end(), child);
    if (it == layer.end()) continue;
    layer.erase(it);
    child->SetScene(nullptr);
    child->SetParent(nullptr);
    child->Release();
    return;
  }
  ZGraphObjectBase::RemoveChild(child);
}

int ZQuadTree::GetNumberOfSubs() { return 0; }

void ZQuadTree::AddToRenderQueue() {
  if (RenderAll_b) {
    for (std::vector<ZGraphObjectBase*>& layer : ObjectLayers)
      for (std::size_t i = 0; i < layer.size(); ++i) {
        layer[i]->SetInFrustum(true);
        layer[i]->AddToRenderQueue();
      }
    for (std::size_t i = 0; i < Children_vp.size(); ++i) {
      Children_vp[i]->SetInFrustum(true);
      Children_vp[i]->AddToRenderQueue();
    }
    return;
  }
  VisibleObjects = 0;
  VisibleNodes = 0;
  RenderCalls = 0;
  const ZScene* scene = GetScene();
  const ZCamera* camera = scene != nullptr ? scene->Camera_p : nullptr;
  for (std::vector<ZGraphObjectBase*>& layer : ObjectLayers) {
    for (std::size_t i = 0; i < layer.size(); ++i) {
      ZGraphObjectBase* object = layer[i];
      object->SetInFrustum(false);
      if (!object->IsVisible()) continue;
      if (camera != nullptr) {
        const ZSphere3 sphere = object->GetWorldSphere();
        if (camera->TestSphere(sphere.Center, sphere.Radius) != 1) continue;
      }
      ++VisibleObjects;
      object->SetInFrustum(true);
      object->AddToRenderQueue();
    }
  }
  for (std::size_t i = 0; i < Children_vp.size(); ++i) Children_vp[i]->AddToRenderQueue();
}

void ZQuadTree::Update() {
  for (std::vector<ZGraphObjectBase*>& layer : ObjectLayers)
    for (std::size_t i = 0; i < layer.size(); ++i) layer[i]->Update();
  for (std::size_t i = 0; i < Children_vp.size(); ++i) Children_vp[i]->Update();
}

void ZQuadTree::Render(int, int) {}

void ZQuadTree::UpdateShadowCaster() {
  for (std::vector<ZGraphObjectBase*>& layer : ObjectLayers)
    for (std::size_t i = 0; i < layer.size(); ++i) layer[i]->UpdateShadowCaster();
  ZGraphObjectBase::UpdateShadowCaster();
}

void ZQuadTree::FlushShadows() {
  for (std::vector<ZGraphObjectBase*>& layer : ObjectLayers)
    for (std::size_t i = 0; i < layer.size(); ++i) layer[i]->FlushShadows();
  ZGraphObjectBase::FlushShadows();
}

bool ZQuadTree::IsVisible() const { return true; }

void ZQuadTree::InsertObject(ZGraphObjectBase* object) {
  if (object == nullptr) return;
  for (const ZGraphObjectBase* existing : Children_vp)
    if (existing == object) AssertFailed("Children_vp[i] != obj", "ZQuadTree", __LINE__, "ZQuadTree::InsertObject");
  object->SetScene(GetScene());
  object->AddRef();
  object->SetParent(this);
  Children_vp.push_back(object);
}

void ZQuadTree::RemoveObject(ZGraphObjectBase* object) {
  const auto it = std::find(Children_vp.begin(), Children_vp.end(), object);
  if (it == Children_vp.end()) {
    AssertFailed("it != Children_vp.end()", "ZQuadTree", __LINE__, "ZQuadTree::RemoveObject");
    return;
  }
  Children_vp.erase(it);
  object->SetParent(nullptr);
  object->Release();
}

void ZQuadTree::InsertGraphObject(ZGraphObjectBase* object, int layer) {
  if (object == nullptr) return;
  if (layer < 0 || layer >= LayerCount) {
    AssertFailed("layer < 10", "ZQuadTree", __LINE__, "ZQuadTree::InsertGraphObject");
    return;
  }
  object->AddRef();
  ObjectLayers[layer].push_back(object);
  object->SetParent(this);
  object->SetScene(GetScene());
  if (object->GetPriority() == 0) object->SetPriority(10 + layer);
}

const std::vector<ZGraphObjectBase*>& ZQuadTree::GetLayer(int layer) const {
  static const std::vector<ZGraphObjectBase*> none;
  return layer >= 0 && layer < LayerCount ? ObjectLayers[layer] : none;
}
