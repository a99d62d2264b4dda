#include "tests/render/ZRenderRecordedFixture.h"

#include "core/ZAssert.h"
#include "render/ZGLFunctions.h"
#include "render/ZIndexBuffer_SysMem.h"
#include "render/ZMemMgrCustom.h"
#include "render/ZRenderBuffer.h"
#include "render/ZRenderTypes.h"
#include "render/ZVertexBuffer_SysMem.h"
#include "render/ZVertexBuffer_VidMem_NV.h"

#include <cstdint>
#include <vector>

using ZRenderBuffers = ZRenderRecordedTest;

TEST_F(ZRenderBuffers, KindSelectionWithoutVertexArrayRange) {
  struct Case {
    int Kind;
    bool SysMem; // else null
  };
  const Case cases[] = {{ZMem_Default, true}, {ZMem_Video, false}, {ZMem_AGP, false},
                        {ZMem_System, true},  {7, false},          {-1, false}};
  for (const Case& c : cases) {
    ZRenderBuffer* b = BackEnd->CreateVertexBuffer(320, 0, c.Kind);
    EXPECT_EQ(dynamic_cast<ZVertexBuffer_SysMem*>(b) != nullptr, c.SysMem) << "kind " << c.Kind;
    if (b != nullptr) {
      EXPECT_EQ(BackEnd->RefCount, 2); // the buffer holds the back end
      b->Release();
    }
    EXPECT_EQ(BackEnd->RefCount, 1);
  }

  ZRenderBuffer* ib = BackEnd->CreateIndexBuffer(64, 0, ZMem_AGP, ZFormat_Index16);
  ASSERT_NE(dynamic_cast<ZIndexBuffer_SysMem*>(ib), nullptr);
  unsigned char* p = ib->Lock(8, 8, false);
  EXPECT_EQ(p - static_cast<ZIndexBuffer_SysMem*>(ib)->GetData(), 8);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(static_cast<ZIndexBuffer_SysMem*>(ib)->GetData()) % 16, 0u);
  ib->Release();

  const int before = ZAssertionCount();
  EXPECT_EQ(BackEnd->CreateIndexBuffer(64, 0, ZMem_System, ZFormat_DXT5), nullptr);
  EXPECT_EQ(ZAssertionCount(), before + 1);
  EXPECT_EQ(BackEnd->RefCount, 1);
}

TEST_F(ZRenderBuffers, VertexArrayRangeBuffersRotateThroughSubBuffers) {
  // The vertex array range as Init would set it up, over ordinary memory.
  std::vector<unsigned char> pool(4096);
  SUPPORTS_GL_NV_vertex_array_range = true;
  BackEnd->AgpMemMgr_p = new ZMemMgrCustom("AgpMemMgr", pool.data(), 4096);

  ZRenderBuffer* stat = BackEnd->CreateVertexBuffer(320, 0, ZMem_Default);
  auto* nvStatic = dynamic_cast<ZVertexBuffer_VidMem_NV*>(stat);
  ASSERT_NE(nvStatic, nullptr);
  EXPECT_EQ(nvStatic->GetNumSubBuffers(), 1);
  EXPECT_EQ(stat->Lock(0, 32, true), pool.data()); // one sub-buffer: a discarding Lock stays where it is

  ZRenderBuffer* dyn = BackEnd->CreateVertexBuffer(320, ZUsage_Dynamic, ZMem_AGP);
  auto* nv = dynamic_cast<ZVertexBuffer_VidMem_NV*>(dyn);
  ASSERT_NE(nv, nullptr);
  ASSERT_EQ(nv->GetNumSubBuffers(), 3);
  const auto& freeBlocks = BackEnd->AgpMemMgr_p->GetFreeBlocks();
  ASSERT_EQ(freeBlocks.size(), 1u);
  EXPECT_EQ(freeBlocks.begin()->second, 4096u - 320u - 960u); // Length x 3 left the pool

  unsigned char* first = dyn->Lock(0, 32, false);
  EXPECT_EQ(first, pool.data() + 320);
  EXPECT_EQ(dyn->Lock(64, 32, false), first + 64); // no discard: the current sub-buffer
  EXPECT_EQ(dyn->Lock(0, 32, true), first + 320);
  EXPECT_EQ(dyn->Lock(32, 32, true), first + 640 + 32);
  EXPECT_EQ(dyn->Lock(0, 32, true), first);
  EXPECT_EQ(nv->GetCurrentSubBuffer(), 0);
  EXPECT_EQ(ZGLRecorder::Count("glSetFenceNV"), 0); // fences are off

  // Drawing uses the current sub-buffer.
  dyn->Lock(0, 32, true);
  BackEnd->SetVertexBuffer(0, dyn);
  ZGLRecorder::Clear();
  BackEnd->DrawPrimitive(ZPrim_TriangleList, 1, 1);
  EXPECT_EQ(ZGLRecorder::Named("glVertexPointer")[0].Args[3],
            static_cast<double>(reinterpret_cast<std::uintptr_t>(first + 320 + 32)));
  BackEnd->SetVertexBuffer(0, nullptr);

  dyn->Release();
  stat->Release();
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
  ZGL::glGenFencesNV = [](GLsizei n, GLuint* fences) {
    ZGLRecorder::Record("glGenFencesNV", {static_cast<double>(n)});
    for (GLsizei i = 0; i < n; ++i)
      fences[i] = 100u + static_cast<GLuint>(i);
  };
  ZRenderBuffer* dyn = BackEnd->CreateVertexBuffer(128, ZUsage_Dynamic, ZMem_Default);
  dyn->Lock(0, 32, true);
  dyn->Lock(0, 32, true);
  dyn->Release();
  EXPECT_EQ(ZGLRecorder::Names(), (std::vector<std::string>{"glGenFencesNV", "glSetFenceNV", "glFinishFenceNV",
                                                            "glSetFenceNV", "glFinishFenceNV", "glDeleteFencesNV"}));
  const auto set = ZGLRecorder::Named("glSetFenceNV");
  const auto finish = ZGLRecorder::Named("glFinishFenceNV");
  EXPECT_EQ(set[0].Args, (std::vector<double>{100, GL_ALL_COMPLETED_NV}));
  EXPECT_EQ(finish[0].Args, (std::vector<double>{101}));
  EXPECT_EQ(set[1].Args[0], 101);
  EXPECT_EQ(finish[1].Args, (std::vector<double>{102}));
  SUPPORTS_GL_NV_vertex_array_range = false;
  SUPPORTS_GL_NV_fence = false;
}

TEST_F(ZRenderBuffers, BindingTheBoundBufferKeepsItAlive) {
  ZRenderBuffer* vb = BackEnd->CreateVertexBuffer(128, 0, ZMem_System);
  BackEnd->SetVertexBuffer(0, vb);
  vb->Release(); // the slot holds the last reference now
  BackEnd->SetVertexBuffer(0, vb);
  BackEnd->SetVertexBuffer(1, vb);
  BackEnd->DrawPrimitive(ZPrim_TriangleList, 0, 1);
  EXPECT_EQ(ZGLRecorder::Count("glDrawArrays"), 1);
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
