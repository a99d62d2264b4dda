// The render queue and the transient drawing resources every drawing object
// shares. Scene objects submit (order key, object, material, cookie) items
// while they are queued for the frame; Flush walks the groups in ascending key
// order, the buckets of a group in their order (material priority, then first
// submission), and for each bucket every pass of its material: it sets the pass
// state through the back end and calls every item's object back with the cookie
// and the pass index (-1 for items queued without material).
//
// Within a bucket the items are drawn in submission order, so that of two
// opaque surfaces at one depth the queue decides which one shows.
//
// Occlusion culling: an object whose items are all opaque may queue its world
// box beside them (SubmitOccludable). A flush told its view (SetOcclusionView)
// holds back the opaque items of every such object whose box counted no sample
// when that view was last drawn; at the end of the object's group it tests every
// queued box against the group's depth, draws the held items whose box now
// shows (in their bucket order, after the group's other items) and keeps each
// box's answer for the next frame (a box that showed is tested again only every
// RetestFrames frames: it is drawn meanwhile). A box that shows is never skipped, so what a
// frame shows is what it shows without culling; only a held mesh that lies
// exactly on another surface's depth can meet it in another order.
//
// The queue holds plain pointers and no references: a material leaves it when
// it is destroyed (ForgetMaterial), and every graph object empties it when it is
// destroyed (Clear). Objects may run scripts while they draw, so both can happen
// in the middle of a flush: a Clear then ends the walk after the current item
// (the queue is emptied once the flush is over), and a bucket whose material
// was forgotten draws nothing more. Exactly one instance, made by the main
// window after the back end has started and published in RenderFrontEnd_p.
#pragma once

#include "render/DynamicVB.h"
#include "render/ZVertex.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class ZMaterial;
class ZRenderable;
class ZRenderBuffer;
class ZTexture;

struct ZRenderQueueItem {
  ZRenderable* Object_p; // not held
  int Cookie;            // chosen by the object: a sub-mesh index, a batch number or a special value
};

struct ZRenderBucket {
  ZMaterial* Material_p = nullptr; // null for items drawn without material; not held
  bool Removed_b = false;          // the material was destroyed: never drawn again, deleted by the next flush
  std::vector<ZRenderQueueItem> Items_v;
};

struct ZOccludable {
  ZRenderable* Object_p; // not held
  float Min[3];          // its world box
  float Max[3];
};

struct ZRenderGroup {
  std::vector<std::unique_ptr<ZRenderBucket>> Buckets_v; // in flush order
  std::vector<ZOccludable> Occludables_v;                // the boxes its flush tests, in submission order
};

class ZOcclusionQueries;

class ZRenderFrontEnd {
public:
  static constexpr std::uint32_t RingVertexCount = 15000;    // vertices of the dynamic ring
  static constexpr std::uint32_t ScratchVertexCount = 30000; // vertices of the scratch array
  static constexpr std::uint32_t QuadCount = 5000;           // quads described by the quad index buffer
  static constexpr std::size_t BucketReserve = 100;          // items a new bucket makes room for
  static constexpr int RetestFrames = 4; // a mesh that showed is tested again after this many frames: the
                                         // nearest, largest boxes cost the most to test and seldom hide

  ZRenderFrontEnd();  // the queue, the ring, the scratch array, both index buffers and the scratch targets, on
                      // RenderBackEnd_p
  ~ZRenderFrontEnd(); // releases the scratch targets, the ring, the scratch array and the index buffers, then clears
                      // the queue
  ZRenderFrontEnd(const ZRenderFrontEnd&) = delete;
  ZRenderFrontEnd& operator=(const ZRenderFrontEnd&) = delete;

  void Submit(int orderKey, ZRenderable* object, ZMaterial* material, int cookie); // queues one item
  // Queues the object's world box for occlusion culling beside its items of the same key;
  // nothing when the GL has no occlusion queries. Every item of the object must draw opaque.
  void SubmitOccludable(int orderKey, ZRenderable* object, const float minimum[3], const float maximum[3]);
  bool TakesOccludables() const { return QueriesAvailable_b; } // occlusion queries are there to test boxes with
  // The next Flush at this level culls against the view: its number (0: no culling) and
  // its camera. Each view keeps its own answers; the flush forgets the view when it ends.
  void SetOcclusionView(std::uint32_t view, const float viewMatrix[16], const float projection[16]);
  int GetCulledCount() const { return CulledCount; } // items held back and not drawn since the last ResetStats
  static bool DrawsOpaque(const ZMaterial& material); // every pass writes depth, tests less (or equal), blends
                                                      // nothing and has no colour generator or glow: any order
                                                      // draws alike
  void Flush();               // draws and empties every group in ascending key order; nothing when already flushing
  void FlushIf(bool doFlush); // Flush when the flag is set
  void ForgetMaterial(
      ZMaterial* material); // the material's buckets are flagged removed; it stops being the current material
  void Clear();             // empties the queue; no current material (during a flush its groups are freed when the
                            // outermost engine walk ends, and nothing more is drawn)
  void GetStats(int* submitCount) const;                                  // the submissions since the last ResetStats
  void ResetStats();                                                      // the submission and culled counts back to 0
  ZRenderBuffer* GetQuadIndexBuffer() const { return QuadIndexBuffer_p; } // 5,000 quads: 4q, 4q+1, 4q+2, 4q+2, 4q+3, 4q
  ZRenderBuffer* GetLinearIndexBuffer() const { return LinearIndexBuffer_p; } // 0, 1, ..., 29,999

  // A render of its own made while the queue is being drawn (a script's minimap
  // or a whole frame from a render callable): Begin sets the queue in progress
  // aside, with the material and pass it draws and the back end's world, view
  // and projection transforms, so that submissions and a Flush until End use a
  // fresh queue; End empties that one and gives the first back, its pass state
  // and transforms set again. A Clear asked for meanwhile also ends the walk set
  // aside, and a material destroyed meanwhile leaves it too. Begin is false (and
  // End must not follow) when no flush runs.
  bool BeginNestedQueue();
  void EndNestedQueue();

  int GetGroupCount() const {
    return static_cast<int>(Groups.size());
  }                                                  // groups alive (they persist, empty, until Clear)
  const ZRenderGroup* FindGroup(int orderKey) const; // the group of the key, or null

  // Fields, read directly by their users.
  std::map<int, ZRenderGroup> Groups;
  ZVertex* ScratchVertices_p;         // 30,000 vertices, 16-byte aligned, for work on the processor
  ZRenderBuffer* QuadIndexBuffer_p;   // one reference
  ZRenderBuffer* LinearIndexBuffer_p; // one reference
  ZMaterial* CurrentMaterial_p;       // the material whose pass the flush draws; kept after the flush
  ZTexture* ScratchTexture128_p;      // 128 x 128 render target, one reference
  ZMaterial* ScratchMaterial128_p;    // one pass showing ScratchTexture128_p, blend mode 0; one reference
  ZTexture* ScratchTexture256_p;
  ZMaterial* ScratchMaterial256_p;
  DynamicVB<ZVertex>* DynamicVB_p; // the ring, owned
  int SubmitCount;

private:
  // A queue stack, not a deferral: the nested render needs an empty queue and the
  // walk set aside needs its own back; what a Clear frees waits for the engine walk.
  struct SetAside {
    std::map<int, ZRenderGroup> Groups;
    ZMaterial* CurrentMaterial_p;
    int CurrentPass;
    unsigned ClearCount;
    float Transforms[3][16]; // world, view, projection
  };
  bool Flushing_b = false;    // Flush is walking the queue
  int CurrentPass = 0;         // the pass of CurrentMaterial_p the flush draws
  unsigned ClearCount = 0;     // Clear calls so far
  std::vector<SetAside> SetAside_v; // the queues nested renders set aside, innermost last
  bool QueriesAvailable_b = false;                  // occlusion queries, known when the front end is made
  std::unique_ptr<ZOcclusionQueries> Queries_p;     // made with the front end when available
  std::uint32_t OcclusionView_ui = 0;               // the view the next flush culls against (0: none)
  float OcclusionCamera[2][16] = {};                // its view and projection matrices
  std::uint32_t GroupWalks_ui = 0;                  // group walks so far: each held item names the walk holding it
  int CulledCount = 0;
  struct OcclusionPass {
    std::uint32_t View;  // 0: the flush does not cull
    float Camera[2][16]; // view and projection
  };
  struct HeldItem {
    ZRenderBucket* Bucket_p;
    ZRenderQueueItem Item;
  };
  void FlushGroup(ZRenderGroup& group, unsigned clears,
                  const OcclusionPass& occlusion); // stops once ClearCount moves from clears
  // After walk `walk` of the group: every box of it tested, each answer kept, and the held
  // items whose box shows drawn in their order; false when the queue was cleared meanwhile.
  bool TestOccludables(ZRenderGroup& group, std::uint32_t walk, const OcclusionPass& occlusion,
                       const std::vector<HeldItem>& held, unsigned clears);
  bool EndsAtGone(const ZRenderQueueItem& item); // true (the queue cleared) when the item's object was destroyed during the flush
  void HandGroupsToTheWalk(); // the queue empty at once, its groups freed when the outermost engine walk ends
  static ZRenderBuffer* MakeIndexBuffer(bool quads); // 30,000 16-bit indices, filled
  static ZMaterial* MakeScratchMaterial(ZTexture* texture);
};

extern ZRenderFrontEnd* RenderFrontEnd_p; // the one front end, made by the main window
