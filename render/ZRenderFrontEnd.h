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

struct ZRenderGroup {
  std::vector<std::unique_ptr<ZRenderBucket>> Buckets_v; // in flush order
};

class ZRenderFrontEnd {
public:
  static constexpr std::uint32_t RingVertexCount = 15000;    // vertices of the dynamic ring
  static constexpr std::uint32_t ScratchVertexCount = 30000; // vertices of the scratch array
  static constexpr std::uint32_t QuadCount = 5000;           // quads described by the quad index buffer
  static constexpr std::size_t BucketReserve = 100;          // items a new bucket makes room for

  ZRenderFrontEnd();  // the queue, the ring, the scratch array, both index buffers and the scratch targets, on
                      // RenderBackEnd_p
  ~ZRenderFrontEnd(); // releases the scratch targets, the ring, the scratch array and the index buffers, then clears
                      // the queue
  ZRenderFrontEnd(const ZRenderFrontEnd&) = delete;
  ZRenderFrontEnd& operator=(const ZRenderFrontEnd&) = delete;

  void Submit(int orderKey, ZRenderable* object, ZMaterial* material, int cookie); // queues one item
  void Flush();               // draws and empties every group in ascending key order; nothing when already flushing
  void FlushIf(bool doFlush); // Flush when the flag is set
  void ForgetMaterial(
      ZMaterial* material); // the material's buckets are flagged removed; it stops being the current material
  void Clear();             // empties the queue; no current material (during a flush its groups are freed when the
                            // outermost engine walk ends, and nothing more is drawn)
  void GetStats(int* submitCount) const;                                  // the submissions since the last ResetStats
  void ResetStats();                                                      // the submission count back to 0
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
  void FlushGroup(ZRenderGroup& group, unsigned clears); // stops once ClearCount moves from clears
  bool EndsAtGone(const ZRenderQueueItem& item); // true (the queue cleared) when the item's object was destroyed during the flush
  void HandGroupsToTheWalk(); // the queue empty at once, its groups freed when the outermost engine walk ends
  static ZRenderBuffer* MakeIndexBuffer(bool quads); // 30,000 16-bit indices, filled
  static ZMaterial* MakeScratchMaterial(ZTexture* texture);
};

extern ZRenderFrontEnd* RenderFrontEnd_p; // the one front end, made by the main window
