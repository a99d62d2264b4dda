#include "render/ZRenderFrontEnd.h"

#include "core/ZAssert.h"
#include "core/ZEngineWalk.h"
#include "core/ZMatrix4.h"
#include "render/ZMaterial.h"
#include "render/ZOcclusionQueries.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderBuffer.h"
#include "render/ZRenderTypes.h"
#include "render/ZRenderable.h"
#include "render/ZShaderPass.h"
#include "render/ZTexture.h"

#include <cstdlib>
#include <cstring>

ZRenderFrontEnd* RenderFrontEnd_p = nullptr;

ZRenderFrontEnd::ZRenderFrontEnd()
    : ScratchVertices_p(nullptr), QuadIndexBuffer_p(nullptr), LinearIndexBuffer_p(nullptr), CurrentMaterial_p(nullptr),
      ScratchTexture128_p(nullptr), ScratchMaterial128_p(nullptr), ScratchTexture256_p(nullptr),
      ScratchMaterial256_p(nullptr), DynamicVB_p(nullptr), SubmitCount(0) {
  ScratchVertices_p = static_cast<ZVertex*>(std::aligned_alloc(16, ScratchVertexCount * sizeof(ZVertex)));
  QuadIndexBuffer_p = MakeIndexBuffer(true);
  LinearIndexBuffer_p = MakeIndexBuffer(false);
  DynamicVB_p = new DynamicVB<ZVertex>(RenderBackEnd_p, RingVertexCount);

  ScratchTexture128_p =
      RenderBackEnd_p != nullptr ? RenderBackEnd_p->CreateRenderTargetTexture(128, 128, false) : nullptr;
  ZASSERT(ScratchTexture128_p);
  ScratchMaterial128_p = MakeScratchMaterial(ScratchTexture128_p);
  ScratchTexture256_p =
      RenderBackEnd_p != nullptr ? RenderBackEnd_p->CreateRenderTargetTexture(256, 256, false) : nullptr;
  ZASSERT(ScratchTexture256_p);
  ScratchMaterial256_p = MakeScratchMaterial(ScratchTexture256_p);
  QueriesAvailable_b = RenderBackEnd_p != nullptr && ZOcclusionQueries::Available();
  if (QueriesAvailable_b) Queries_p = std::make_unique<ZOcclusionQueries>();
}

ZRenderFrontEnd::~ZRenderFrontEnd() {
  if (ScratchMaterial128_p != nullptr) ScratchMaterial128_p->Release();
  ScratchMaterial128_p = nullptr;
  if (ScratchTexture128_p != nullptr) ScratchTexture128_p->Release();
  ScratchTexture128_p = nullptr;
  if (ScratchMaterial256_p != nullptr) ScratchMaterial256_p->Release();
  ScratchMaterial256_p = nullptr;
  if (ScratchTexture256_p != nullptr) ScratchTexture256_p->Release();
  ScratchTexture256_p = nullptr;

  delete DynamicVB_p; // unlocks a locked buffer and releases it
  DynamicVB_p = nullptr;
  std::free(ScratchVertices_p);
  ScratchVertices_p = nullptr;
  if (QuadIndexBuffer_p != nullptr) QuadIndexBuffer_p->Release();
  QuadIndexBuffer_p = nullptr;
  if (LinearIndexBuffer_p != nullptr) LinearIndexBuffer_p->Release();
  LinearIndexBuffer_p = nullptr;
  Clear();
}

ZRenderBuffer* ZRenderFrontEnd::MakeIndexBuffer(bool quads) {
  constexpr std::uint32_t bytes = ScratchVertexCount * 2;
  if (RenderBackEnd_p == nullptr) return nullptr;
  ZRenderBuffer* buffer = RenderBackEnd_p->CreateIndexBuffer(bytes, 0, ZMem_System, ZFormat_Index16);
  if (buffer == nullptr) return nullptr;
  unsigned char* data = buffer->Lock(0, bytes, true);
  ZASSERT(data);
  if (data == nullptr) return buffer; // cannot be filled: left as it is
  auto put = [data](std::uint32_t at, std::uint32_t index) {
    data[2 * at] = static_cast<unsigned char>(index & 0xFF);
    data[2 * at + 1] = static_cast<unsigned char>(index >> 8);
  };
  if (quads) {
    for (std::uint32_t q = 0; q < QuadCount; ++q) {
      const std::uint32_t v = 4 * q;
      const std::uint32_t at = 6 * q;
      put(at + 0, v);
      put(at + 1, v + 1);
      put(at + 2, v + 2);
      put(at + 3, v + 2);
      put(at + 4, v + 3);
      put(at + 5, v);
    }
  } else {
    for (std::uint32_t i = 0; i < ScratchVertexCount; ++i)
      put(i, i);
  }
  buffer->Unlock();
  return buffer;
}

ZMaterial* ZRenderFrontEnd::MakeScratchMaterial(ZTexture* texture) {
  ZMaterial* material = new ZMaterial();
  ZShaderPass* pass = material->AddPass();
  if (texture != nullptr) pass->AddTextureObject(texture);
  pass->BlendFunc = 0;
  return material;
}

void ZRenderFrontEnd::Submit(int orderKey, ZRenderable* object, ZMaterial* material, int cookie) {
  ++SubmitCount;
  ZRenderGroup& group = Groups[orderKey];
  std::vector<std::unique_ptr<ZRenderBucket>>& buckets = group.Buckets_v;

  ZRenderBucket* bucket = nullptr;
  for (const std::unique_ptr<ZRenderBucket>& b : buckets) {
    if (!b->Removed_b && b->Material_p == material) {
      bucket = b.get();
      break;
    }
  }
  if (bucket == nullptr) {
    auto made = std::make_unique<ZRenderBucket>();
    made->Material_p = material;
    made->Items_v.reserve(BucketReserve);
    bucket = made.get();
    auto place = buckets.end();
    if (material != nullptr) {
      // Before the first bucket of a greater priority; buckets without material
      // and removed ones are passed over, equal priorities keep their order.
      for (auto it = buckets.begin(); it != buckets.end(); ++it) {
        const ZRenderBucket& b = **it;
        if (b.Removed_b || b.Material_p == nullptr) continue;
        if (b.Material_p->Priority > material->Priority) {
          place = it;
          break;
        }
      }
    }
    buckets.insert(place, std::move(made));
  }
  bucket->Items_v.push_back(ZRenderQueueItem{object, cookie});
}

void ZRenderFrontEnd::SubmitOccludable(int orderKey, ZRenderable* object, const float minimum[3],
                                       const float maximum[3]) {
  if (!QueriesAvailable_b || object == nullptr) return;
  ZOccludable o{object, {minimum[0], minimum[1], minimum[2]}, {maximum[0], maximum[1], maximum[2]}};
  Groups[orderKey].Occludables_v.push_back(o);
}

void ZRenderFrontEnd::SetOcclusionView(std::uint32_t view, const float viewMatrix[16], const float projection[16]) {
  OcclusionView_ui = QueriesAvailable_b ? view : 0;
  if (OcclusionView_ui == 0) return;
  std::memcpy(OcclusionCamera[0], viewMatrix, sizeof OcclusionCamera[0]);
  std::memcpy(OcclusionCamera[1], projection, sizeof OcclusionCamera[1]);
}

void ZRenderFrontEnd::Flush() {
  if (Flushing_b) return; // an item drawing a flush of its own would walk the queue under this walk
  // Items' Render calls scripts, which may destroy objects: a Clear meanwhile hands
  // the groups being walked to this walk, which frees them when the outermost one ends.
  ZEngineWalk walk;
  Flushing_b = true;
  // The view is this flush's: a nested render's flush neither sees nor changes it.
  OcclusionPass occlusion{OcclusionView_ui, {}};
  if (occlusion.View != 0) std::memcpy(occlusion.Camera, OcclusionCamera, sizeof occlusion.Camera);
  OcclusionView_ui = 0;
  const unsigned clears = ClearCount;
  for (auto& [key, group] : Groups) {
    (void)key;
    FlushGroup(group, clears, occlusion);
    if (ClearCount != clears) break; // the groups are no longer the queue's: nothing more is drawn
  }
  Flushing_b = false;
}

void ZRenderFrontEnd::FlushGroup(ZRenderGroup& group, unsigned clears, const OcclusionPass& occlusion) {
  std::vector<std::unique_ptr<ZRenderBucket>>& buckets = group.Buckets_v;
  std::uint32_t walk = ++GroupWalks_ui;
  if (walk == 0) walk = ++GroupWalks_ui; // 0 names no walk
  const bool culls = occlusion.View != 0 && Queries_p != nullptr && !group.Occludables_v.empty();
  std::vector<HeldItem> held;
  if (culls) {
    // Held: what the view's last test found hidden and this one can test again.
    for (std::size_t k = 0; k < group.Occludables_v.size(); ++k) {
      const ZOccludable& o = group.Occludables_v[k];
      ZOcclusionTicket& ticket = o.Object_p->Occlusion;
      if (ticket.View == occlusion.View && ticket.Hidden_b &&
          ZOcclusionQueries::InFrontOfEye(o.Min, o.Max, occlusion.Camera[0], occlusion.Camera[1]))
        ticket.HeldIn = walk;
    }
  }
  std::size_t b = 0;
  while (b < buckets.size()) {
    ZRenderBucket* bucket = buckets[b].get();
    if (bucket->Removed_b) {
      buckets.erase(buckets.begin() + static_cast<std::ptrdiff_t>(b));
      continue;
    }
    // An item's Render may destroy objects (Clear: the walk ends) or the bucket's
    // material: a dead material draws nothing more, and once the flush's walk has
    // freed it the bucket is flagged removed and its material pointer is gone.
    if (ZMaterial* material = bucket->Material_p) {
      const auto drawable = [bucket, material] { return !bucket->Removed_b && !material->IsDead(); };
      if (!bucket->Items_v.empty()) {
        if (culls && DrawsOpaque(*material)) {
          // The held items leave the bucket, in their order, for the test at the group's end.
          std::vector<ZRenderQueueItem>& items = bucket->Items_v;
          std::size_t kept = 0;
          for (const ZRenderQueueItem& item : items) {
            if (item.Object_p != nullptr && item.Object_p->Occlusion.HeldIn == walk)
              held.push_back(HeldItem{bucket, item});
            else
              items[kept++] = item;
          }
          items.resize(kept);
        }
        for (std::size_t pass = 0; drawable() && pass < material->Passes_vp.size(); ++pass) {
          CurrentMaterial_p = material;
          CurrentPass = static_cast<int>(pass);
          if (RenderBackEnd_p != nullptr)
            RenderBackEnd_p->SetMaterialPass(material, static_cast<int>(pass), ZMatrix4::Identity);
          for (std::size_t i = 0; i < bucket->Items_v.size() && drawable(); ++i) {
            const ZRenderQueueItem item = bucket->Items_v[i];
            if (EndsAtGone(item)) return;
            if (item.Object_p != nullptr) item.Object_p->Render(item.Cookie, static_cast<int>(pass));
            if (ClearCount != clears) return;
          }
        }
      }
    } else {
      for (std::size_t i = 0; i < bucket->Items_v.size(); ++i) {
        const ZRenderQueueItem item = bucket->Items_v[i];
        if (EndsAtGone(item)) return;
        if (item.Object_p != nullptr) item.Object_p->Render(item.Cookie, -1);
        if (ClearCount != clears) return;
      }
    }
    std::vector<ZRenderQueueItem>().swap(bucket->Items_v);
    ++b;
  }
  if (culls && !TestOccludables(group, walk, occlusion, held, clears)) return;
  group.Occludables_v.clear();
}

bool ZRenderFrontEnd::TestOccludables(ZRenderGroup& group, std::uint32_t walk, const OcclusionPass& occlusion,
                                      const std::vector<HeldItem>& held, unsigned clears) {
  ZRenderBackEnd* render = RenderBackEnd_p;
  if (render == nullptr) return true;
  ZOcclusionQueries& queries = *Queries_p;
  std::vector<ZOccludable>& boxes = group.Occludables_v;
  std::vector<std::size_t> tested;
  tested.reserve(boxes.size());
  queries.Begin(*render, occlusion.Camera[0], occlusion.Camera[1]);
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    const ZOccludable& o = boxes[k];
    if (o.Object_p->IsGone()) continue;
    ZOcclusionTicket& ticket = o.Object_p->Occlusion;
    if (ticket.HeldIn != walk && ticket.View == occlusion.View && !ticket.Hidden_b && ticket.Skips > 0) {
      --ticket.Skips;
      ticket.SeenIn = walk;
      continue;
    }
    ticket.View = occlusion.View;
    if (!ZOcclusionQueries::InFrontOfEye(o.Min, o.Max, occlusion.Camera[0], occlusion.Camera[1])) {
      ticket.Hidden_b = false; // untestable: drawn as it comes
      ticket.SeenIn = walk;
      continue;
    }
    queries.Box(o.Min, o.Max);
    tested.push_back(k);
  }
  queries.End();
  // An object queued twice shows when any of its boxes shows.
  for (std::size_t i = 0; i < tested.size(); ++i) {
    ZOcclusionTicket& ticket = boxes[tested[i]].Object_p->Occlusion;
    const bool shows = queries.Samples(static_cast<int>(i)) > 0;
    if (shows) {
      ticket.SeenIn = walk;
      ticket.Skips = RetestFrames - 1;
    }
    ticket.Hidden_b = ticket.SeenIn != walk;
  }

  // The held items whose box shows, bucket by bucket in the walk's order, every pass of each.
  for (std::size_t first = 0; first < held.size();) {
    ZRenderBucket* bucket = held[first].Bucket_p;
    std::size_t end = first;
    while (end < held.size() && held[end].Bucket_p == bucket) ++end;
    ZMaterial* material = bucket->Removed_b ? nullptr : bucket->Material_p;
    const auto drawable = [bucket, material] { return !bucket->Removed_b && !material->IsDead(); };
    for (std::size_t pass = 0; material != nullptr && drawable() && pass < material->Passes_vp.size(); ++pass) {
      bool set = false;
      for (std::size_t i = first; i < end && drawable(); ++i) {
        const ZRenderQueueItem& item = held[i].Item;
        if (EndsAtGone(item)) return false;
        if (item.Object_p->Occlusion.SeenIn != walk) continue;
        if (!set) {
          CurrentMaterial_p = material;
          CurrentPass = static_cast<int>(pass);
          render->SetMaterialPass(material, static_cast<int>(pass), ZMatrix4::Identity);
          set = true;
        }
        item.Object_p->Render(item.Cookie, static_cast<int>(pass));
        if (ClearCount != clears) return false;
      }
    }
    for (std::size_t i = first; i < end; ++i)
      if (held[i].Item.Object_p->Occlusion.SeenIn != walk) ++CulledCount;
    first = end;
  }
  return true;
}

bool ZRenderFrontEnd::DrawsOpaque(const ZMaterial& material) {
  if (material.Passes_vp.empty()) return false;
  for (const ZShaderPass* p : material.Passes_vp) {
    if (p == nullptr || p->BlendFunc != 0 || !p->DepthMask) return false;
    if (p->DepthFunc != ZCmp_Less && p->DepthFunc != ZCmp_LessEqual) return false;
    // Colour generators are left out (the noise ones draw random numbers in drawing order), and glow quads.
    if (p->ColorGen_p != nullptr || p->Glow) return false;
  }
  return true;
}

bool ZRenderFrontEnd::EndsAtGone(const ZRenderQueueItem& item) {
  // An object destroyed for scripts during the flush is freed when the walk ends,
  // and its freeing clears the queue: it clears it now instead, so that nothing
  // queued for it (or queued before scripts changed the scene) is drawn.
  if (item.Object_p == nullptr || !item.Object_p->IsGone()) return false;
  Clear();
  return true;
}

void ZRenderFrontEnd::FlushIf(bool doFlush) {
  if (doFlush) Flush();
}

void ZRenderFrontEnd::ForgetMaterial(ZMaterial* material) {
  if (material == nullptr) return;
  const auto forget = [material](std::map<int, ZRenderGroup>& groups) {
    for (auto& [key, group] : groups) {
      (void)key;
      for (const std::unique_ptr<ZRenderBucket>& b : group.Buckets_v) {
        if (b->Removed_b || b->Material_p != material) continue;
        b->Removed_b = true;
        b->Material_p = nullptr;
      }
    }
  };
  forget(Groups);
  if (CurrentMaterial_p == material) CurrentMaterial_p = nullptr;
  for (SetAside& queue : SetAside_v) {
    forget(queue.Groups);
    if (queue.CurrentMaterial_p == material) queue.CurrentMaterial_p = nullptr;
  }
}

namespace {
const int NestedTransforms[3] = {ZTransform_World, ZTransform_View, ZTransform_Projection};
}

bool ZRenderFrontEnd::BeginNestedQueue() {
  if (!Flushing_b) return false;
  SetAside_v.push_back(SetAside{{}, CurrentMaterial_p, CurrentPass, ClearCount, {}});
  SetAside& queue = SetAside_v.back();
  queue.Groups.swap(Groups); // the walk set aside keeps its nodes, and so its place
  for (int i = 0; i < 3; ++i) {
    const float* m = RenderBackEnd_p != nullptr ? RenderBackEnd_p->GetTransform(NestedTransforms[i]) : ZMatrix4::Identity.m;
    std::memcpy(queue.Transforms[i], m, sizeof(queue.Transforms[i]));
  }
  Flushing_b = false;
  return true;
}

void ZRenderFrontEnd::EndNestedQueue() {
  if (SetAside_v.empty()) return;
  Groups.clear(); // what the nested render left (no flush walks it now)
  SetAside& queue = SetAside_v.back();
  Groups.swap(queue.Groups);
  Flushing_b = true;
  // A Clear asked for meanwhile (an object destroyed) holds for the walk set aside
  // too: its groups go to the walk, and the walk sees the count moved and stops.
  const bool cleared = queue.ClearCount != ClearCount;
  if (cleared) HandGroupsToTheWalk();
  CurrentMaterial_p = cleared ? nullptr : queue.CurrentMaterial_p;
  CurrentPass = queue.CurrentPass;
  // The item being drawn goes on with its own transforms and the pass state of its bucket.
  if (RenderBackEnd_p != nullptr)
    for (int i = 0; i < 3; ++i) RenderBackEnd_p->SetTransform(NestedTransforms[i], queue.Transforms[i]);
  SetAside_v.pop_back();
  if (CurrentMaterial_p != nullptr && RenderBackEnd_p != nullptr)
    RenderBackEnd_p->SetMaterialPass(CurrentMaterial_p, CurrentPass, ZMatrix4::Identity);
}

void ZRenderFrontEnd::Clear() {
  ++ClearCount;
  CurrentMaterial_p = nullptr;
  if (Flushing_b)
    HandGroupsToTheWalk();
  else
    Groups.clear();
}

void ZRenderFrontEnd::HandGroupsToTheWalk() {
  // The flush holds references into the groups: their nodes move along with the
  // map and are freed when the outermost engine walk ends (the flush is one).
  auto held = std::make_shared<std::map<int, ZRenderGroup>>(std::move(Groups));
  Groups.clear();
  ZEngineWalk::DeferFree([held]() mutable { held.reset(); });
}

void ZRenderFrontEnd::GetStats(int* submitCount) const {
  if (submitCount != nullptr) *submitCount = SubmitCount;
}

void ZRenderFrontEnd::ResetStats() {
  SubmitCount = 0;
  CulledCount = 0;
}

const ZRenderGroup* ZRenderFrontEnd::FindGroup(int orderKey) const {
  auto it = Groups.find(orderKey);
  return it != Groups.end() ? &it->second : nullptr;
}
