/*
 * Exercises the vertex and index buffers that the back end creates: which memory they end up in,
 * which pointers their locks return, and which GL calls they cause. A test sets the extension
 * flags, creates buffers through the back end, then locks, draws and releases them, and compares
 * the recorded GL calls with the expected ones. The extension flags are globals, so they are set
 * before the buffers are created and cleared again before the test ends. The back end's reference
 * count serves as a leak check: it is 1 at rest and 2 while a single buffer or texture is alive.
 */
#include "tests/render/ZRenderRecordedFixture.h"

#include "core/ZAssert.h"
#include "render/ZBufferObject_ARB.h"
#include "render/ZGLFunctions.h"
#include "render/ZIndexBuffer_SysMem.h"
#include "render/ZIndexBuffer_VidMem_ARB.h"
#include "render/ZMemMgrCustom.h"
#include "render/ZRenderBuffer.h"
#include "render/ZRenderContext.h"
#include "render/ZRenderTypes.h"
#include "render/ZVertexBuffer_SysMem.h"
#include "render/ZVertexBuffer_VidMem_ARB.h"
#include "render/ZVertexBuffer_VidMem_NV.h"

#include <cstdint>
#include <vector>

using ZRenderBuffers = ZRenderRecordedTest;

TEST_F(ZRenderBuffers, KindSelectionWithoutVertexArrayRange) {
  struct Case {
    int Kind;
    bool SysMem; // else null
  };
  // With no extension flag set, only the default and system kinds give a vertex buffer. Video and
  // AGP memory are refused with null instead of being replaced by system memory, and so are the
  // unknown kinds 7 and -1.
  const Case cases[] = {{ZMem_Default, true}, {ZMem_Video, false}, {ZMem_AGP, false},
                        {ZMem_System, true},  {7, false},          {-1, false}};
  for (const Case& c : cases) {
    ZRenderBuffer* b = BackEnd->CreateVertexBuffer(320, 0, c.Kind);
    // A dynamic_cast of null is null, so this comparison also covers the refused kinds.
    EXPECT_EQ(dynamic_cast<ZVertexBuffer_SysMem*>(b) != nullptr, c.SysMem) << "kind " << c.Kind;
    if (b != nullptr) {
      EXPECT_EQ(BackEnd->RefCount, 2); // the buffer holds the back end
      b->Release();
    }
    EXPECT_EQ(BackEnd->RefCount, 1);
  }

  // Index buffers differ from vertex buffers here: the AGP request refused above for vertices is
  // served from system memory.
  ZRenderBuffer* ib = BackEnd->CreateIndexBuffer(64, 0, ZMem_AGP, ZFormat_Index16);
  ASSERT_NE(dynamic_cast<ZIndexBuffer_SysMem*>(ib), nullptr);
  unsigned char* p = ib->Lock(8, 8, false);
  // Lock returns the start of the data plus the offset, so the alignment to 16 bytes holds for
  // GetData() and not for a pointer locked at offset 8.
  EXPECT_EQ(p - static_cast<ZIndexBuffer_SysMem*>(ib)->GetData(), 8);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(static_cast<ZIndexBuffer_SysMem*>(ib)->GetData()) % 16, 0u);
  ib->Release();

  // A format that is not an index format is refused with null and exactly one assertion. The count
  // of 1 afterwards shows that the refused request left no reference on the back end.
  const int before = ZAssertionCount();
  EXPECT_EQ(BackEnd->CreateIndexBuffer(64, 0, ZMem_System, ZFormat_DXT5), nullptr);
  EXPECT_EQ(ZAssertionCount(), before + 1);
  EXPECT_EQ(BackEnd->RefCount, 1);
}

TEST_F(ZRenderBuffers, VertexArrayRangeBuffersRotateThroughSubBuffers) {
  // The vertex array range as Init would set it up, over ordinary memory.
  std::vector<unsigned char> pool(4096);
  SUPPORTS_GL_NV_vertex_array_range = true;
  // The buffers below point straight into the pool, so the vector must outlive them. Both are
  // released before the function ends.
  BackEnd->AgpMemMgr_p = new ZMemMgrCustom("AgpMemMgr", pool.data(), 4096);

  ZRenderBuffer* stat = BackEnd->CreateVertexBuffer(320, 0, ZMem_Default);
  auto* nvStatic = dynamic_cast<ZVertexBuffer_VidMem_NV*>(stat);
  ASSERT_NE(nvStatic, nullptr);
  EXPECT_EQ(nvStatic->GetNumSubBuffers(), 1);
  EXPECT_EQ(stat->Lock(0, 32, true), pool.data()); // one sub-buffer: a discarding Lock stays where it is

  ZRenderBuffer* dyn = BackEnd->CreateVertexBuffer(320, ZUsage_Dynamic, ZMem_AGP);
  auto* nv = dynamic_cast<ZVertexBuffer_VidMem_NV*>(dyn);
  ASSERT_NE(nv, nullptr);
  // A dynamic buffer takes three sub-buffers from the pool, so the GPU can still read one while
  // the next is being filled.
  ASSERT_EQ(nv->GetNumSubBuffers(), 3);
  const auto& freeBlocks = BackEnd->AgpMemMgr_p->GetFreeBlocks();
  ASSERT_EQ(freeBlocks.size(), 1u);
  // The static buffer took bytes 0 to 319 and the dynamic one 3 x 320 = 960 bytes from 320 on.
  // That leaves one free block of 4096 - 320 - 960 = 2816 bytes.
  EXPECT_EQ(freeBlocks.begin()->second, 4096u - 320u - 960u); // Length x 3 left the pool

  unsigned char* first = dyn->Lock(0, 32, false);
  EXPECT_EQ(first, pool.data() + 320);
  EXPECT_EQ(dyn->Lock(64, 32, false), first + 64); // no discard: the current sub-buffer
  // A discarding lock steps to the next sub-buffer and then applies the offset inside it: +320 for
  // the second, +640 plus the offset 32 for the third, then back to the first. Without the wrap
  // the fourth step would run past the buffer's 960 bytes.
  EXPECT_EQ(dyn->Lock(0, 32, true), first + 320);
  EXPECT_EQ(dyn->Lock(32, 32, true), first + 640 + 32);
  EXPECT_EQ(dyn->Lock(0, 32, true), first);
  EXPECT_EQ(nv->GetCurrentSubBuffer(), 0);
  EXPECT_EQ(ZGLRecorder::Count("glSetFenceNV"), 0); // fences are off

  // Drawing uses the current sub-buffer.
  dyn->Lock(0, 32, true);
  // The discarding lock just before moved the buffer from sub-buffer 0 to 1, so its data now
  // starts at first + 320. Drawing from vertex 1 adds one vertex of 32 bytes.
  BackEnd->SetVertexBuffer(0, dyn);
  ZGLRecorder::Clear();
  BackEnd->DrawPrimitive(ZPrim_TriangleList, 1, 1);
  EXPECT_EQ(ZGLRecorder::Named("glVertexPointer")[0].Args[3],
            static_cast<double>(reinterpret_cast<std::uintptr_t>(first + 320 + 32)));
  // A bound slot holds a reference. It is emptied first so that the Release below is the last one
  // and the memory goes back to the pool.
  BackEnd->SetVertexBuffer(0, nullptr);

  dyn->Release();
  stat->Release();
  // freeBlocks refers to the manager's live list. The 960 and 320 bytes must merge with the 2816
  // still free into a single block of 4096; unmerged neighbours would show as several blocks.
  ASSERT_EQ(freeBlocks.size(), 1u);
  EXPECT_EQ(freeBlocks.begin()->second, 4096u);
  SUPPORTS_GL_NV_vertex_array_range = false;
  // A dynamic buffer without the range (video memory standing in) keeps one sub-buffer.
  ZRenderBuffer* single = new ZVertexBuffer_VidMem_NV(BackEnd, 64, ZUsage_Dynamic, ZMem_AGP);
  EXPECT_EQ(static_cast<ZVertexBuffer_VidMem_NV*>(single)->GetNumSubBuffers(), 1);
  single->Release();
}

TEST_F(ZRenderBuffers, FencedSubBuffersWaitForTheGPU) {
  std::vector<unsigned char> pool(4096);
  SUPPORTS_GL_NV_vertex_array_range = true;
  SUPPORTS_GL_NV_fence = true;
  BackEnd->AgpMemMgr_p = new ZMemMgrCustom("AgpMemMgr", pool.data(), 4096);
  // The replacement hands out the names 100, 101 and 102, one for each sub-buffer, so the recorded
  // arguments below tell which sub-buffer a fence call is about.
  ZGL::glGenFencesNV = [](GLsizei n, GLuint* fences) {
    ZGLRecorder::Record("glGenFencesNV", {static_cast<double>(n)});
    for (GLsizei i = 0; i < n; ++i)
      fences[i] = 100u + static_cast<GLuint>(i);
  };
  ZRenderBuffer* dyn = BackEnd->CreateVertexBuffer(128, ZUsage_Dynamic, ZMem_Default);
  // Two discarding locks go from sub-buffer 0 to 1 and from 1 to 2. Each sets the fence of the
  // sub-buffer it leaves, then waits for the fence of the one it enters. The set has to come while
  // the old sub-buffer is the current one, since it marks the end of the draws that read it.
  dyn->Lock(0, 32, true);
  dyn->Lock(0, 32, true);
  dyn->Release();
  EXPECT_EQ(ZGLRecorder::Names(), (std::vector<std::string>{"glGenFencesNV", "glSetFenceNV", "glFinishFenceNV",
                                                            "glSetFenceNV", "glFinishFenceNV", "glDeleteFencesNV"}));
  const auto set = ZGLRecorder::Named("glSetFenceNV");
  const auto finish = ZGLRecorder::Named("glFinishFenceNV");
  // The first switch sets fence 100 and finishes 101, the second sets 101 and finishes 102.
  // Finishing the fence just set instead would stall on the draws only now submitted.
  EXPECT_EQ(set[0].Args, (std::vector<double>{100, GL_ALL_COMPLETED_NV}));
  EXPECT_EQ(finish[0].Args, (std::vector<double>{101}));
  EXPECT_EQ(set[1].Args[0], 101);
  EXPECT_EQ(finish[1].Args, (std::vector<double>{102}));
  SUPPORTS_GL_NV_vertex_array_range = false;
  SUPPORTS_GL_NV_fence = false;
}

// The driver offers buffer objects for the length of one test.
class ZRenderBufferObjects : public ZRenderRecordedTest {
protected:
  void SetUp() override {
    // A fatal failure in the base SetUp returns from here, before the flag is set.
    ASSERT_NO_FATAL_FAILURE(ZRenderRecordedTest::SetUp());
    SUPPORTS_GL_ARB_vertex_buffer_object = true;
  }
  void TearDown() override {
    SUPPORTS_GL_ARB_vertex_buffer_object = false;
    ZRenderRecordedTest::TearDown();
  }
  // The recorder keeps arguments as doubles, so expected pointers take the same conversion before
  // they are compared.
  static double Address(const void* p) { return static_cast<double>(reinterpret_cast<std::uintptr_t>(p)); }
};

TEST_F(ZRenderBufferObjects, StaticBuffersGoToObjectsAndTheOthersStayInSystemMemory) {
  struct Case {
    bool Index;
    int Usage;
    int Kind;
    bool Object;
  };
  // With buffer objects on offer, the default kind decides by usage: a vertex buffer with usage 0
  // and an index buffer with usage 2 get an object, while the dynamic flag keeps a vertex buffer
  // in system memory. Asking for system memory is honoured in both cases.
  const Case cases[] = {{false, 0, ZMem_Default, true},
                        {false, ZUsage_Dynamic | 2, ZMem_Default, false},
                        {false, 0, ZMem_System, false},
                        {true, 2, ZMem_Default, true},
                        {true, 0, ZMem_System, false}};
  for (const Case& c : cases) {
    ZRenderBuffer* b = c.Index ? BackEnd->CreateIndexBuffer(64, c.Usage, c.Kind, ZFormat_Index16)
                               : BackEnd->CreateVertexBuffer(64, c.Usage, c.Kind);
    ASSERT_NE(b, nullptr);
    const bool object = c.Index ? dynamic_cast<ZIndexBuffer_VidMem_ARB*>(b) != nullptr
                                : dynamic_cast<ZVertexBuffer_VidMem_ARB*>(b) != nullptr;
    EXPECT_EQ(object, c.Object) << "index " << c.Index << " usage " << c.Usage << " kind " << c.Kind;
    b->Release();
    EXPECT_EQ(BackEnd->RefCount, 1);
  }
  // Only the two cases that expect an object may touch GL, and each object made is deleted with
  // its buffer.
  EXPECT_EQ(ZGLRecorder::Count("glGenBuffersARB"), 2);
  EXPECT_EQ(ZGLRecorder::Count("glDeleteBuffersARB"), 2);

  // A driver that hands out no object: system memory, and the back end is not held.
  ZGL::glGenBuffersARB = [](GLsizei, GLuint* names) { names[0] = 0; };
  ZRenderBuffer* vb = BackEnd->CreateVertexBuffer(64, 0, ZMem_Default);
  EXPECT_NE(dynamic_cast<ZVertexBuffer_SysMem*>(vb), nullptr);
  vb->Release();
  ZRenderBuffer* ib = BackEnd->CreateIndexBuffer(64, 2, ZMem_Default, ZFormat_Index16);
  EXPECT_NE(dynamic_cast<ZIndexBuffer_SysMem*>(ib), nullptr);
  ib->Release();
  // The attempt that got no name must give back its hold on the back end, or the count would stay
  // above 1 here.
  EXPECT_EQ(BackEnd->RefCount, 1);
}

TEST_F(ZRenderBufferObjects, UnlockUploadsWhatWasLockedFromTheKeptCopy) {
  ZRenderBuffer* vb = BackEnd->CreateVertexBuffer(320, 0, ZMem_Default);
  auto* object = dynamic_cast<ZBufferObject_ARB*>(vb);
  ASSERT_NE(object, nullptr);
  // Creation only reserves the store: 320 bytes with a null data pointer. The contents follow with
  // the first Unlock.
  EXPECT_EQ(ZGLRecorder::Named("glBufferDataARB")[0].Args,
            (std::vector<double>{GL_ARRAY_BUFFER_ARB, 320, 0, GL_STATIC_DRAW_ARB}));

  ZGLRecorder::Clear();
  unsigned char* all = vb->Lock(0, 320, false);
  // Lock hands out the buffer's own copy in system memory, not a mapping of the GL object, which
  // is why earlier contents can be read back later.
  ASSERT_EQ(all, object->GetData());
  all[100] = 7;
  vb->Unlock();
  // The whole buffer: a new store from the copy.
  EXPECT_EQ(ZGLRecorder::Named("glBufferDataARB")[0].Args,
            (std::vector<double>{GL_ARRAY_BUFFER_ARB, 320, Address(all), GL_STATIC_DRAW_ARB}));

  ZGLRecorder::Clear();
  unsigned char* part = vb->Lock(96, 32, false);
  EXPECT_EQ(part[4], 7); // the copy keeps what was written before
  // A second Lock before the Unlock widens the pending range. Bytes 96 to 127 and 32 to 47 become
  // 32 to 127, sent as one call with offset 32 and size 96. The gap from 48 to 95 goes along with
  // it, unchanged, from the copy.
  vb->Lock(32, 16, false);
  vb->Unlock();
  EXPECT_EQ(ZGLRecorder::Names(), (std::vector<std::string>{"glBufferSubDataARB"}));
  EXPECT_EQ(ZGLRecorder::Named("glBufferSubDataARB")[0].Args,
            (std::vector<double>{GL_ARRAY_BUFFER_ARB, 32, 96, Address(all + 32)}));
  vb->Unlock(); // nothing locked: nothing to send
  EXPECT_EQ(ZGLRecorder::Calls().size(), 1u);
  // Offset 321 lies beyond the 320 bytes and is refused. Offset 300 with 64 bytes is shortened to
  // the 20 bytes that remain, so the upload cannot write past the store.
  EXPECT_EQ(vb->Lock(321, 1, false), nullptr);
  ASSERT_NE(vb->Lock(300, 64, false), nullptr); // cut at the end
  vb->Unlock();
  EXPECT_EQ(ZGLRecorder::Named("glBufferSubDataARB")[1].Args[2], 20);
  vb->Release();
}

TEST_F(ZRenderBufferObjects, DrawsBindTheirObjectsOnlyWhenTheBindingChanges) {
  ZRenderBuffer* vb = BackEnd->CreateVertexBuffer(320, 0, ZMem_Default);
  ZRenderBuffer* ib = BackEnd->CreateIndexBuffer(64, 2, ZMem_Default, ZFormat_Index16);
  ZRenderBuffer* sysVb = BackEnd->CreateVertexBuffer(320, 0, ZMem_System);
  ZRenderBuffer* sysIb = BackEnd->CreateIndexBuffer(64, 0, ZMem_System, ZFormat_Index16);
  const unsigned int vbName = static_cast<ZBufferObject_ARB*>(vb)->GetName();
  const unsigned int ibName = static_cast<ZBufferObject_ARB*>(ib)->GetName();

  struct Step {
    ZRenderBuffer* Vertices;
    ZRenderBuffer* Indices;
    std::vector<std::vector<double>> Binds; // target, name
    double VertexPointer;                   // the argument of glVertexPointer, -1 when the arrays stay as they are
    double IndexPointer;                    // the argument of glDrawElements
  };
  const auto* sysVertices = static_cast<ZVertexBuffer_SysMem*>(sysVb)->GetData();
  const auto* sysIndices = static_cast<ZIndexBuffer_SysMem*>(sysIb)->GetData();
  // The steps build on each other: the expected binds are only those that differ from what the
  // step before left bound. Base vertex 2 gives 2 x 32 = 64 and first index 3 gives 3 x 2 = 6.
  // With an object bound these are offsets into it; with binding 0 they are added to the address
  // in system memory. In the fourth step only the index buffer changes, so the vertex arrays stay.
  const Step steps[] = {
      // Creation left both objects bound; the same buffer from the same base
      // keeps GL's arrays, and another one gives them again.
      {vb, ib, {}, 64, 6},
      {vb, ib, {}, -1, 6},
      {sysVb,
       sysIb,
       {{GL_ELEMENT_ARRAY_BUFFER_ARB, 0}, {GL_ARRAY_BUFFER_ARB, 0}},
       Address(sysVertices + 64),
       Address(sysIndices + 6)},
      {sysVb, ib, {{GL_ELEMENT_ARRAY_BUFFER_ARB, static_cast<double>(ibName)}}, -1, 6},
      {vb,
       sysIb,
       {{GL_ELEMENT_ARRAY_BUFFER_ARB, 0}, {GL_ARRAY_BUFFER_ARB, static_cast<double>(vbName)}},
       64,
       Address(sysIndices + 6)},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    BackEnd->SetVertexBuffer(0, s.Vertices);
    BackEnd->SetIndexBuffer(s.Indices);
    // Cleared after the buffers are set, so the calls compared below are those of the draw itself.
    ZGLRecorder::Clear();
    BackEnd->DrawIndexedPrimitive(ZPrim_TriangleList, 2, 3, 3, 1);
    std::vector<std::vector<double>> binds;
    for (const ZGLCall& c : ZGLRecorder::Named("glBindBufferARB"))
      binds.push_back(c.Args);
    EXPECT_EQ(binds, s.Binds) << "step " << i;
    const std::vector<ZGLCall> pointers = ZGLRecorder::Named("glVertexPointer");
    if (s.VertexPointer < 0) {
      EXPECT_TRUE(pointers.empty()) << "step " << i;
      EXPECT_EQ(ZGLRecorder::Count("glColorPointer") + ZGLRecorder::Count("glTexCoordPointer"), 0) << "step " << i;
    } else {
      ASSERT_EQ(pointers.size(), 1u) << "step " << i;
      EXPECT_EQ(pointers[0].Args[3], s.VertexPointer) << "step " << i;
    }
    EXPECT_EQ(ZGLRecorder::Named("glDrawElements")[0].Args[3], s.IndexPointer) << "step " << i;
  }
  // The slots let go of their references, so that vb->Release() below really destroys the object.
  BackEnd->SetVertexBuffer(0, nullptr);
  BackEnd->SetIndexBuffer(nullptr);

  // A deleted object is no longer bound in GL: the cache forgets it, so a new
  // object that reuses the name is bound again.
  EXPECT_EQ(BackEnd->RC_p->ArrayBuffer_ui, vbName);
  vb->Release();
  EXPECT_EQ(BackEnd->RC_p->ArrayBuffer_ui, 0u);
  ZGLRecorder::Clear();
  // The system memory buffer needs binding 0, which the cache already holds after the release, so
  // no bind is sent.
  sysVb->Draw(0, GL_TRIANGLES, 3);
  EXPECT_EQ(ZGLRecorder::Count("glBindBufferARB"), 0);
  ib->Release();
  sysVb->Release();
  sysIb->Release();

  // GL's arrays given in a deleted object read from none afterwards: an object
  // that reuses the name, drawn from the same base, gives them again.
  static GLuint s_Reused = 0;
  ZRenderBuffer* first = BackEnd->CreateVertexBuffer(320, 0, ZMem_Default);
  s_Reused = static_cast<ZBufferObject_ARB*>(first)->GetName();
  first->Draw(2, GL_TRIANGLES, 3);
  first->Release();
  // A lambda with captures does not convert to a function pointer, so the name reaches it through
  // a static.
  ZGL::glGenBuffersARB = [](GLsizei, GLuint* names) { names[0] = s_Reused; };
  ZRenderBuffer* second = BackEnd->CreateVertexBuffer(320, 0, ZMem_Default);
  ASSERT_EQ(static_cast<ZBufferObject_ARB*>(second)->GetName(), s_Reused);
  ZGLRecorder::Clear();
  // Name and base vertex both match the draw from the first buffer, so comparing these alone would
  // wrongly skip the arrays. Releasing the first buffer must have dropped the remembered ones.
  second->Draw(2, GL_TRIANGLES, 3);
  ASSERT_EQ(ZGLRecorder::Count("glVertexPointer"), 1);
  EXPECT_EQ(ZGLRecorder::Named("glVertexPointer")[0].Args[3], 64);
  second->Release();
}

TEST_F(ZRenderBuffers, BindingTheBoundBufferKeepsItAlive) {
  ZRenderBuffer* vb = BackEnd->CreateVertexBuffer(128, 0, ZMem_System);
  BackEnd->SetVertexBuffer(0, vb);
  vb->Release(); // the slot holds the last reference now
  // The slot's reference is the only one left, so releasing the old buffer before holding the new
  // one would destroy vb in the middle of this call.
  BackEnd->SetVertexBuffer(0, vb);
  BackEnd->SetVertexBuffer(1, vb);
  BackEnd->DrawPrimitive(ZPrim_TriangleList, 0, 1);
  EXPECT_EQ(ZGLRecorder::Count("glDrawArrays"), 1);
  // Each slot counts its own reference: emptying slot 1 leaves the buffer alive in slot 0, and
  // emptying slot 0 destroys it, which brings the back end back to 1.
  BackEnd->SetVertexBuffer(1, nullptr);
  BackEnd->SetVertexBuffer(0, nullptr);
  EXPECT_EQ(BackEnd->RefCount, 1);

  ZRenderBuffer* ib = BackEnd->CreateIndexBuffer(32, 0, ZMem_System, ZFormat_Index16);
  BackEnd->SetIndexBuffer(ib);
  ib->Release();
  BackEnd->SetIndexBuffer(ib);
  EXPECT_EQ(BackEnd->RefCount, 2); // still alive, holding the back end
}

TEST_F(ZRenderBuffers, DeleteTextureOfAForeignNameReleasesNothing) {
  const unsigned int name = BackEnd->CreateTexture(ZFormat_RGBA8, 4, 4, ZPixelFormat_RGBA, nullptr, false, 0, 0, 0, 0);
  EXPECT_EQ(BackEnd->RefCount, 2);
  ASSERT_EQ(BackEnd->Textures_v.size(), 1u);
  ZGLRecorder::Clear();
  const int before = ZAssertionCount();
  // The first texture is the only one, so name + 40 is unknown to the back end. This must cost one
  // assertion and leave the list, the reference count and GL alone; a reference dropped here would
  // be missing when the real texture is deleted.
  BackEnd->DeleteTexture(name + 40);
  EXPECT_EQ(ZAssertionCount(), before + 1);
  EXPECT_EQ(BackEnd->Textures_v.size(), 1u);
  EXPECT_EQ(BackEnd->RefCount, 2);
  EXPECT_EQ(ZGLRecorder::Count("glDeleteTextures"), 0);
  BackEnd->DeleteTexture(name);
  EXPECT_EQ(BackEnd->Textures_v.size(), 0u);
  EXPECT_EQ(BackEnd->RefCount, 1);
  EXPECT_EQ(ZGLRecorder::Count("glDeleteTextures"), 1);
}
