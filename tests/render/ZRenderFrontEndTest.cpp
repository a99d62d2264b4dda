// The render queue's order (keys, buckets, passes, items) with fake objects, its
// bookkeeping, the shared index buffers and the dynamic ring's discard rules.
#include "tests/render/ZRenderQueueFixture.h"

#include "core/ZAssert.h"
#include "render/DynamicVB.h"
#include "render/ZRenderBuffer.h"
#include "render/ZTexture.h"

#include <cstdio>
#include <functional>
#include <utility>

namespace {

using ZRenderQueue = ZRenderQueueTest;
using E = ZQueueEvent;

// An event reads name, cookie, pass. Within one key a new bucket goes behind those with a lower or
// equal priority, so the buckets grow as 5, then 0 5, then 0 5 5, and end as -3 0 5 5 followed by
// the one without material. Two materials of equal priority keep separate buckets, which is why a
// with cookie 1 comes before c although it was submitted later.
TEST_F(ZRenderQueue, BucketsFollowPriorityThenFirstSubmission) {
  ZFakeRenderable a("a"), b("b"), c("c"), n("n"), d("d");
  ZMaterial* five = Material(5);
  ZMaterial* zero = Material(0);
  ZMaterial* otherFive = Material(5);
  ZMaterial* minus = Material(-3);
  FrontEnd->Submit(20, &a, five, 0);
  FrontEnd->Submit(20, &b, zero, 0);
  FrontEnd->Submit(20, &c, otherFive, 0);
  FrontEnd->Submit(20, &n, nullptr, 0); // at the end when it is made
  FrontEnd->Submit(20, &d, minus, 0);   // the walk passes over the bucket without material
  FrontEnd->Submit(20, &a, five, 1);    // joins its bucket
  FrontEnd->Flush();
  const std::vector<E> expected = {{"d", 0, 0}, {"b", 0, 0}, {"a", 0, 0}, {"a", 1, 0}, {"c", 0, 0}, {"n", 0, -1}};
  EXPECT_EQ(Renders(), expected);
}

TEST_F(ZRenderQueue, KeysFlushInAscendingSignedOrder) {
  ZFakeRenderable x("x"), y("y"), z("z");
  // The key outranks the material's priority: -100 under key 50 still draws after 100 under key
  // 10. Compared as unsigned, key -5 would come last instead of first.
  FrontEnd->Submit(50, &x, Material(-100), 0);
  FrontEnd->Submit(10, &y, Material(100), 0);
  FrontEnd->Submit(-5, &z, nullptr, 0);
  FrontEnd->Flush();
  const std::vector<E> expected = {{"z", 0, -1}, {"y", 0, 0}, {"x", 0, 0}};
  EXPECT_EQ(Renders(), expected);
}

TEST_F(ZRenderQueue, EveryObjectDrawsAPassBeforeTheNextPass) {
  ZFakeRenderable o1("o1"), o2("o2"), o3("o3");
  ZMaterial* twoPasses = Material(0, 2);
  FrontEnd->Submit(10, &o1, twoPasses, 0);
  FrontEnd->Submit(10, &o2, twoPasses, 0);
  FrontEnd->Submit(10, &o3, twoPasses, 0);
  FrontEnd->Flush();
  // A pass sets its state once and then draws the whole bucket. Two passes over three objects
  // therefore cost two state changes, where finishing object by object would need six.
  const std::vector<E> expected = {{"state", 0, 0}, {"o1", 0, 0}, {"o2", 0, 0}, {"o3", 0, 0},
                                   {"state", 0, 0}, {"o1", 0, 1}, {"o2", 0, 1}, {"o3", 0, 1}};
  EXPECT_EQ(ZQueueEvents(), expected);
  for (const E& e : Renders())
    EXPECT_EQ(e.Current_p, twoPasses);
  EXPECT_EQ(FrontEnd->CurrentMaterial_p, twoPasses); // kept after the flush
}

TEST_F(ZRenderQueue, WithoutMaterialOneCallWithPassMinusOne) {
  ZFakeRenderable o("o");
  ZMaterial* m = Material(0);
  FrontEnd->Submit(10, &o, m, 3);
  FrontEnd->Submit(11, &o, nullptr, 7);
  FrontEnd->Flush();
  // The group without material adds no state event, and its object is called a single time, with
  // pass -1 in place of a pass index.
  const std::vector<E> expected = {{"state", 0, 0}, {"o", 3, 0}, {"o", 7, -1}};
  EXPECT_EQ(ZQueueEvents(), expected);
  EXPECT_EQ(ZQueueEvents().back().Current_p, m); // not changed for items without material
}

TEST_F(ZRenderQueue, SameObjectTwiceIsCalledOncePerCookie) {
  ZFakeRenderable o("o");
  ZMaterial* m = Material(0, 2);
  FrontEnd->Submit(10, &o, m, 4);
  FrontEnd->Submit(10, &o, m, 2);
  FrontEnd->Flush();
  // The items are neither merged nor sorted by cookie: 4 stays ahead of 2, as submitted, in both
  // passes.
  const std::vector<E> expected = {{"o", 4, 0}, {"o", 2, 0}, {"o", 4, 1}, {"o", 2, 1}};
  EXPECT_EQ(Renders(), expected);
}

TEST_F(ZRenderQueue, MaterialWithoutPassesDrawsNothing) {
  ZFakeRenderable o("o");
  FrontEnd->Submit(10, &o, Material(0, 0), 0);
  FrontEnd->Flush();
  // With zero passes not even a state event is logged, so the submission leaves no trace in the
  // drawing.
  EXPECT_TRUE(ZQueueEvents().empty());
}

TEST_F(ZRenderQueue, DestroyedMaterialIsNeverDrawnAndItsBucketGoes) {
  ZFakeRenderable a("a"), b("b"), c("c");
  ZMaterial* first = Material(0);
  ZMaterial* doomed = new ZMaterial("doomed");
  doomed->AddPass();
  ZMaterial* last = Material(0);
  FrontEnd->Submit(10, &a, first, 0);
  FrontEnd->Submit(10, &b, doomed, 0);
  FrontEnd->Submit(10, &c, last, 0);
  FrontEnd->Submit(20, &b, doomed, 1);
  // After this flush only group 10 is filled again. The doomed material then owns a bucket with an
  // item in group 10 and an empty one in group 20, and both must go.
  FrontEnd->Flush(); // every bucket persists, empty
  FrontEnd->Submit(10, &a, first, 0);
  FrontEnd->Submit(10, &b, doomed, 0);
  FrontEnd->Submit(10, &c, last, 0);
  ZQueueEvents().clear();

  // Set by hand, so that the check below can tell whether the destruction also clears the current
  // material. Otherwise the front end would keep a pointer to freed memory.
  FrontEnd->CurrentMaterial_p = doomed;
  doomed->Release(); // the destructor tells the front end
  EXPECT_EQ(FrontEnd->CurrentMaterial_p, nullptr);
  FrontEnd->Flush();
  const std::vector<E> expected = {{"a", 0, 0}, {"c", 0, 0}};
  EXPECT_EQ(Renders(), expected);
  // The buckets of the two living materials remain. Group 20 loses its only bucket but stays in
  // the queue, so FindGroup still finds it.
  EXPECT_EQ(FrontEnd->FindGroup(10)->Buckets_v.size(), 2u);
  EXPECT_EQ(FrontEnd->FindGroup(20)->Buckets_v.size(), 0u);

  // A new material at the same address gets a bucket of its own.
  ZMaterial* fresh = Material(0);
  // Buckets are found by material, so a leftover entry for the destroyed one could be taken for
  // the new one if the allocator reuses the address. The count must be 3 whether it does or not.
  FrontEnd->Submit(10, &b, fresh, 0);
  EXPECT_EQ(FrontEnd->FindGroup(10)->Buckets_v.size(), 3u);
}

TEST_F(ZRenderQueue, LaterPriorityChangeKeepsTheBucketsPlace) {
  ZFakeRenderable a("a"), b("b");
  ZMaterial* low = Material(0);
  ZMaterial* high = Material(5);
  FrontEnd->Submit(10, &a, low, 0);
  FrontEnd->Submit(10, &b, high, 0);
  // Priority is read when the bucket is made, not when it is drawn. The raised 10 would sort
  // behind 5, yet a still comes first, in the second frame too, because the bucket outlives the
  // flush.
  low->Priority = 10;
  FrontEnd->Flush();
  FrontEnd->Submit(10, &a, low, 0);
  FrontEnd->Submit(10, &b, high, 0);
  FrontEnd->Flush();
  const std::vector<E> expected = {{"a", 0, 0}, {"b", 0, 0}, {"a", 0, 0}, {"b", 0, 0}};
  EXPECT_EQ(Renders(), expected);
}

TEST_F(ZRenderQueue, StatisticsCountEverySubmission) {
  ZFakeRenderable o("o");
  FrontEnd->Submit(10, &o, Material(0), 0);
  FrontEnd->Submit(10, &o, nullptr, 0);
  FrontEnd->Submit(12, &o, Material(1), 0);
  // Starts at -1, a value no count can have, so a GetStats that wrote nothing would be noticed.
  // Submissions under different keys and without material add up to 3.
  int count = -1;
  FrontEnd->GetStats(&count);
  EXPECT_EQ(count, 3);
  FrontEnd->ResetStats();
  FrontEnd->GetStats(&count);
  EXPECT_EQ(count, 0);
}

TEST_F(ZRenderQueue, FlushEmptiesItemsAndClearDropsEverything) {
  ZFakeRenderable o("o");
  ZMaterial* m = Material(0);
  FrontEnd->Submit(10, &o, m, 0);
  ASSERT_EQ(FrontEnd->FindGroup(10)->Buckets_v.size(), 1u);
  // A new bucket reserves room up front. The flush gives that storage back, as the capacity of 0
  // below shows, while the bucket itself stays.
  EXPECT_GE(FrontEnd->FindGroup(10)->Buckets_v[0]->Items_v.capacity(), ZRenderFrontEnd::BucketReserve);
  FrontEnd->Flush();
  const ZRenderBucket& bucket = *FrontEnd->FindGroup(10)->Buckets_v[0];
  EXPECT_TRUE(bucket.Items_v.empty());
  EXPECT_EQ(bucket.Items_v.capacity(), 0u); // storage released
  FrontEnd->Flush();                        // nothing left to draw
  EXPECT_EQ(Renders().size(), 1u);

  FrontEnd->Submit(11, &o, m, 0);
  // Drops an item that was still waiting, together with the groups. The reference bucket above
  // belongs to group 10 and must not be read from here on.
  FrontEnd->Clear();
  EXPECT_EQ(FrontEnd->GetGroupCount(), 0);
  EXPECT_EQ(FrontEnd->CurrentMaterial_p, nullptr);
  FrontEnd->Flush();
  EXPECT_EQ(Renders().size(), 1u);
  FrontEnd->FlushIf(false);
}

// An object whose Render runs a script-like action after logging, as a
// billboard's render callable does.
class ZActingRenderable : public ZFakeRenderable {
public:
  ZActingRenderable(const char* name, std::function<void()> action) : ZFakeRenderable(name), Action(std::move(action)) {}
  void Render(int cookie, int pass) override {
    // Logged before the action runs, so the event is recorded even if the action clears the queue
    // or destroys a material.
    ZFakeRenderable::Render(cookie, pass);
    // Calling an empty std::function throws, hence the test.
    if (Action) Action();
  }
  std::function<void()> Action;
};

TEST_F(ZRenderQueue, ClearDuringTheFlushEndsTheWalkAfterTheCurrentItem) {
  // Destroying a graph object clears the queue: the items after it must not be
  // called back, whatever bucket, pass or group they are in.
  ZFakeRenderable before("before"), after("after"), later("later");
  ZActingRenderable killer("killer", [this] { FrontEnd->Clear(); });
  ZMaterial* two = Material(0, 2);
  // The killer stands in the middle of a bucket with two passes, followed by an item of the same
  // bucket, a second pass, another bucket and another group. A walk that checked for the clear at
  // only one of these levels would still call something from the rest.
  FrontEnd->Submit(10, &before, two, 0);
  FrontEnd->Submit(10, &killer, two, 0);
  FrontEnd->Submit(10, &after, two, 0);
  FrontEnd->Submit(10, &later, nullptr, 0);
  FrontEnd->Submit(20, &later, two, 0);
  FrontEnd->Flush();
  const std::vector<E> expected = {{"before", 0, 0}, {"killer", 0, 0}};
  EXPECT_EQ(Renders(), expected);
  EXPECT_EQ(FrontEnd->GetGroupCount(), 0); // emptied once the walk was over
  EXPECT_EQ(FrontEnd->CurrentMaterial_p, nullptr);

  // The same from an item without material; the next frame draws normally.
  ZQueueEvents().clear();
  ZActingRenderable plainKiller("plain", [this] { FrontEnd->Clear(); });
  FrontEnd->Submit(10, &plainKiller, nullptr, 0);
  FrontEnd->Submit(10, &after, nullptr, 0);
  FrontEnd->Flush();
  // The stop must not outlast the flush it belongs to: this submission gets both its passes, 0 and
  // 1.
  FrontEnd->Submit(10, &after, two, 0);
  FrontEnd->Flush();
  const std::vector<E> next = {{"plain", 0, -1}, {"after", 0, 0}, {"after", 0, 1}};
  EXPECT_EQ(Renders(), next);
}

TEST_F(ZRenderQueue, AMaterialDestroyedDuringTheFlushDrawsNoFurtherPass) {
  ZFakeRenderable a("a"), c("c"), other("other");
  ZMaterial* doomed = new ZMaterial("doomed");
  doomed->AddPass();
  doomed->AddPass();
  // The pointer is captured by reference and set to null, so a further call of b would not release
  // the material a second time.
  ZActingRenderable b("b", [&doomed] {
    if (doomed != nullptr) doomed->Release();
    doomed = nullptr;
  });
  ZMaterial* kept = Material(1);
  FrontEnd->Submit(10, &a, doomed, 0);
  FrontEnd->Submit(10, &b, doomed, 0);
  FrontEnd->Submit(10, &c, doomed, 0);
  FrontEnd->Submit(10, &other, kept, 0);
  FrontEnd->Flush();
  // The material dies while b draws pass 0. That cuts off c in the same pass and the whole second
  // pass, but not the walk: the bucket of the other material is still drawn.
  const std::vector<E> expected = {{"a", 0, 0}, {"b", 0, 0}, {"other", 0, 0}};
  EXPECT_EQ(Renders(), expected);
  EXPECT_EQ(FrontEnd->FindGroup(10)->Buckets_v.size(), 2u); // the removed bucket goes at the next flush
  FrontEnd->Flush();
  EXPECT_EQ(FrontEnd->FindGroup(10)->Buckets_v.size(), 1u);
}

TEST_F(ZRenderQueue, SharedIndexBuffersAndScratchTargets) {
  // 60000 bytes are 30000 indices of 16 bits, enough for 5000 quads of six indices each.
  const unsigned char* quads = FrontEnd->GetQuadIndexBuffer()->Lock(0, 60000, false);
  const unsigned char* linear = FrontEnd->GetLinearIndexBuffer()->Lock(0, 60000, false);
  ASSERT_NE(quads, nullptr);
  ASSERT_NE(linear, nullptr);
  // Puts an index together from its two bytes, low byte first.
  auto at = [](const unsigned char* p, int i) { return p[2 * i] | (p[2 * i + 1] << 8); };
  // A quad's corners are used as 0 1 2 and 2 3 0, plus four for each quad before it. Quad 1 starts
  // at index 6 and uses vertices 4 to 7.
  const int quad1[6] = {4, 5, 6, 6, 7, 4};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(at(quads, 6 + i), quad1[i]);
  // Index 29999 is the sixth of quad 4999, which returns to that quad's first corner: 4 x 4999 =
  // 19996.
  EXPECT_EQ(at(quads, 29999), 4 * 4999);
  EXPECT_EQ(at(linear, 0), 0);
  EXPECT_EQ(at(linear, 29999), 29999);

  for (auto [texture, material, side] :
       {std::tuple{FrontEnd->ScratchTexture128_p, FrontEnd->ScratchMaterial128_p, 128},
        std::tuple{FrontEnd->ScratchTexture256_p, FrontEnd->ScratchMaterial256_p, 256}}) {
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->Width, side);
    EXPECT_TRUE(texture->RenderTarget_b);
    ASSERT_EQ(material->Passes_vp.size(), 1u);
    ASSERT_EQ(material->Passes_vp[0]->Textures_v.size(), 1u);
    // The material must show the very texture that is rendered into, or what was drawn to the
    // target would not appear when the material is used.
    EXPECT_EQ(material->Passes_vp[0]->Textures_v[0].Texture_p, texture);
    EXPECT_EQ(material->Passes_vp[0]->BlendFunc, 0);
  }
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(FrontEnd->ScratchVertices_p) % 16, 0u);
}

// A vertex buffer that records its locks.
class ZRingProbe : public ZRenderBuffer {
public:
  // The arguments as they arrive, in bytes. The tests read the ring's decisions from them.
  struct LockCall {
    std::uint32_t Offset, Size;
    bool Discard;
  };
  void Release() override {
    // Deletes itself with the last reference, so a probe has to be created with new. It starts
    // with one reference, which passes to the ring it is put into.
    if (--Refs == 0) delete this;
  }
  void AddRef() override { ++Refs; }
  void Unlock() override { ++Unlocks; }
  unsigned char* Lock(std::uint32_t offset, std::uint32_t size, bool discard) override {
    Locks.push_back({offset, size, discard});
    // The offset is only recorded: the same 32 bytes are returned for all locks, room for a single
    // vertex. The tests check the pointer for null and do not write through it.
    return Fail_b ? nullptr : Memory + 0;
  }
  void DrawIndexed(int, unsigned int, int, int, ZRenderBuffer*) override {}
  void Draw(int, unsigned int, int) override {}
  void BindElementArray(int, int) override {}

  std::vector<LockCall> Locks;
  int Unlocks = 0;
  int Refs = 1;
  bool Fail_b = false;
  unsigned char Memory[32];
};

TEST(ZDynamicRing, DiscardRules) {
  WhSetMessageBoxBatch(true);
  struct Case {
    bool DiscardNext;
    std::uint32_t Used, Request;
    bool Refused;
    std::uint32_t First;
    bool Discard;
  };
  // Used plus request must stay below 15000 for the ring to append: 10000 + 4999 = 14999 continues
  // at vertex 10000 without discarding, while 10000 + 5000 = 15000 restarts at 0 with a discard.
  // An empty request on an unused ring is granted without a discard.
  const Case cases[] = {
      {true, 0, 15000, false, 0, true},     // the first lock of a frame
      {true, 10000, 1, false, 0, true},     // also when room is left
      {false, 0, 15001, true, 0, false},    // more than the ring holds
      {false, 10000, 5000, false, 0, true}, // reaching the end exactly starts again
      {false, 10000, 4999, false, 10000, false}, {false, 0, 0, false, 0, false},
  };
  for (const Case& c : cases) {
    DynamicVB<ZVertex> ring(nullptr, 15000);
    // 15000 vertices of 32 bytes.
    EXPECT_EQ(ring.mBufferSize, 480000u);
    ZRingProbe* probe = new ZRingProbe;
    ring.mpVB = probe;
    ring.mDiscardNext = c.DiscardNext;
    ring.mCurrentVertex = c.Used;
    std::uint32_t request = c.Request;
    // An arbitrary start value, so that the 0 expected after a refusal must have been written by
    // Lock.
    std::uint32_t first = 12345;
    const int asserts = ZAssertionCount();
    // Text still waiting in the stdio buffer would otherwise land in the capture. The flush after
    // the call does the opposite and pushes the ring's own output into it before it is read.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    ZVertex* p = ring.Lock(request, first);
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    SCOPED_TRACE(testing::Message() << "used " << c.Used << ", request " << c.Request);
    if (c.Refused) {
      EXPECT_EQ(p, nullptr);
      EXPECT_EQ(first, 0u);
      EXPECT_EQ(ZAssertionCount(), asserts + 1);
      EXPECT_EQ(printed, "requested: 15001, available: 15000\n");
      EXPECT_TRUE(probe->Locks.empty());
      // The refusal comes before the buffer is touched, so the ring must not count as locked, and
      // the checks for granted locks below do not apply.
      EXPECT_FALSE(ring.mLocked);
      continue;
    }
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(first, c.First);
    ASSERT_EQ(probe->Locks.size(), 1u);
    // The ring counts in vertices and the buffer in bytes. The appending case locks at 10000 x 32
    // = 320000 with a size of 4999 x 32 = 159968.
    EXPECT_EQ(probe->Locks[0].Offset, c.First * 32);
    EXPECT_EQ(probe->Locks[0].Size, c.Request * 32);
    EXPECT_EQ(probe->Locks[0].Discard, c.Discard);
    // The next free vertex: 14999 after the appending lock, and 5000 after the one that started
    // again, since the discard forgets the old position.
    EXPECT_EQ(ring.mCurrentVertex, c.First + c.Request);
    EXPECT_FALSE(ring.mDiscardNext);
    EXPECT_TRUE(ring.mLocked);
    ring.Unlock();
    // The second call finds the ring unlocked and must not reach the buffer, as the single Unlock
    // below shows.
    ring.Unlock();
    EXPECT_EQ(probe->Unlocks, 1);
    EXPECT_FALSE(ring.mLocked);
  }
}

TEST(ZDynamicRing, WithoutBufferOrMemoryNothingIsHandedOut) {
  WhSetMessageBoxBatch(true);
  DynamicVB<ZVertex> ring(nullptr, 100);
  std::uint32_t n = 10, first = 7;
  // No buffer has been put into the ring yet. Lock still has to overwrite first, which held 7, so
  // the caller is not left with an old position.
  EXPECT_EQ(ring.Lock(n, first), nullptr);
  EXPECT_EQ(first, 0u);

  ZRingProbe* probe = new ZRingProbe;
  probe->Fail_b = true;
  ring.mpVB = probe;
  const int asserts = ZAssertionCount();
  EXPECT_EQ(ring.Lock(n, first), nullptr);
  EXPECT_EQ(ZAssertionCount(), asserts + 1); // "pLockedData != 0"
  // A failed lock must not mark the ring as locked, or a later Unlock would go to a buffer that
  // was never locked.
  EXPECT_FALSE(ring.mLocked);
}

TEST(ZDynamicRing, DestructionUnlocksAndReleases) {
  ZRingProbe* probe = new ZRingProbe;
  probe->AddRef(); // ours, to look at it afterwards
  {
    DynamicVB<ZVertex> ring(nullptr, 100);
    ring.mpVB = probe;
    std::uint32_t n = 1, first = 0;
    // Left locked on purpose when the scope ends, so the destructor has to unlock the buffer
    // before it lets go of it.
    ASSERT_NE(ring.Lock(n, first), nullptr);
  }
  EXPECT_EQ(probe->Unlocks, 1);
  // Of the two references the ring has given up its own. The remaining one keeps the probe
  // readable here, and the Release below destroys it.
  EXPECT_EQ(probe->Refs, 1);
  probe->Release();
}

} // namespace
