#include "render/ZGLFunctions.h"
#include "render/ZRenderBackEnd.h"

#include "platform/WhDebugOutput.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

// What the two libraries export: every core entry point.
void* FakeModuleProc(HMODULE, const char* name) {
  const ZGLGroup& core = ZGLGetGroup(ZGLFindGroup("GL"));
  for (int i = 0; i < core.NumEntries; ++i)
    if (std::strcmp(ZGLGetEntryPoint(core.FirstEntry + i).Name, name) == 0)
      return reinterpret_cast<void*>(std::uintptr_t{0x10000} + static_cast<std::uintptr_t>(i));
  return nullptr;
}

// What the driver gives through wglGetProcAddress.
std::set<std::string>& DriverFunctions() {
  static std::set<std::string> names;
  return names;
}
int DriverLookups = 0;
PROC FakeDriverProc(const char* name) {
  ++DriverLookups;
  if (DriverFunctions().count(name) == 0) return nullptr;
  return reinterpret_cast<PROC>(std::uintptr_t{0x20000});
}

void OfferGroup(const char* group, const char* except = nullptr) {
  const ZGLGroup& g = ZGLGetGroup(ZGLFindGroup(group));
  for (int i = 0; i < g.NumEntries; ++i) {
    const char* name = ZGLGetEntryPoint(g.FirstEntry + i).Name;
    if (except == nullptr || std::strcmp(name, except) != 0) DriverFunctions().insert(name);
  }
}

class ZGLLoader : public testing::Test {
protected:
  void SetUp() override {
    ZGLResetEntryPoints();
    DriverFunctions().clear();
    DriverLookups = 0;
    PreviousLookup = ZRenderBackEnd::GetModuleProc;
    ZRenderBackEnd::GetModuleProc = &FakeModuleProc;
  }
  void TearDown() override {
    ZRenderBackEnd::GetModuleProc = PreviousLookup;
    ZGLResetEntryPoints();
  }
  void* (*PreviousLookup)(HMODULE, const char*) = nullptr;
};

} // namespace

TEST(ZGLTable, GroupsAndEntryPoints) {
  ASSERT_EQ(ZGLNumGroups(), 34);
  EXPECT_EQ(ZGLNumEntryPoints(), 493);
  int total = 0;
  for (int i = 0; i < ZGLNumGroups(); ++i) {
    EXPECT_EQ(ZGLGetGroup(i).FirstEntry, total) << ZGLGetGroup(i).Name;
    total += ZGLGetGroup(i).NumEntries;
  }
  EXPECT_EQ(total, 493);
  struct Expect {
    const char* Name;
    int Index;
    int Entries;
  };
  const Expect expected[] = {{"GL", 0, 350},
                             {"GL_EXT_paletted_texture", 2, 5},
                             {"GL_ARB_multitexture", 6, 10},
                             {"GL_NV_fence", 16, 7},
                             {"GL_NV_register_combiners", 18, 13},
                             {"GL_NV_vertex_array_range", 22, 4},
                             {"GL_NV_vertex_program", 24, 63},
                             {"WGL_ARB_pbuffer", 27, 5},
                             {"GL_ATI_vertex_array_object", 31, 12},
                             {"GL_EXT_texture_edge_clamp", 33, 0}};
  for (const Expect& e : expected) {
    EXPECT_EQ(ZGLFindGroup(e.Name), e.Index) << e.Name;
    EXPECT_EQ(ZGLGetGroup(e.Index).NumEntries, e.Entries) << e.Name;
  }
  EXPECT_STREQ(ZGLGetGroup(16).Label, "_GL_NV_fence");
  EXPECT_STREQ(ZGLGetGroup(0).Label, "_GL");
  EXPECT_STREQ(ZGLGetEntryPoint(0).Name, "glAccum");
  EXPECT_STREQ(ZGLGetEntryPoint(335).Name, "glViewport");
}

TEST_F(ZGLLoader, ResolvesGroupsFromTheExtensionSet) {
  WhDebugCapture capture;
  // Start-up without a context: the core group comes from the libraries and
  // nothing else is asked of the driver.
  SUPPORTS_GL = true;
  ZRenderBackEnd::LoadGLFunctions(false);
  EXPECT_TRUE(SUPPORTS_GL);
  EXPECT_NE(ZGL::glViewport, nullptr);
  EXPECT_EQ(ZGL::glActiveTextureARB, nullptr);
  EXPECT_EQ(DriverLookups, 0);
  EXPECT_EQ(capture.Text(), "");

  // The driver lists fence (one function short), the second vertex array range
  // (a flag of its own, not the first), multitexturing, a WGL-only group, and
  // offers the functions of a group it does not list.
  OfferGroup("GL_NV_fence", "glIsFenceNV");
  OfferGroup("GL_ARB_multitexture");
  OfferGroup("WGL_ARB_pbuffer");
  OfferGroup("GL_NV_register_combiners");
  ZGL::wglGetProcAddress = &FakeDriverProc;
  ZRenderBackEnd::ParseExtensions("GL_NV_fence GL_NV_vertex_array_range2 GL_ARB_multitexture");
  ZRenderBackEnd::ParseExtensions("WGL_ARB_pbuffer");
  ZRenderBackEnd::LoadGLFunctions(true);

  EXPECT_EQ(capture.Text(), "   Missing function 'glIsFenceNV' for '_GL_NV_fence' support\n");
  EXPECT_FALSE(SUPPORTS_GL_NV_fence);
  EXPECT_NE(ZGL::glGenFencesNV, nullptr); // found before the missing one; the group is off all the same
  EXPECT_TRUE(SUPPORTS_GL_NV_vertex_array_range2);
  EXPECT_FALSE(SUPPORTS_GL_NV_vertex_array_range);
  EXPECT_EQ(ZGL::glVertexArrayRangeNV, nullptr);
  EXPECT_TRUE(SUPPORTS_GL_ARB_multitexture);
  EXPECT_NE(ZGL::glActiveTextureARB, nullptr);
  EXPECT_TRUE(SUPPORTS_WGL_ARB_pbuffer);
  EXPECT_NE(ZGL::wglCreatePbufferARB, nullptr);
  EXPECT_FALSE(SUPPORTS_GL_NV_register_combiners); // not listed: silent and off
  EXPECT_EQ(ZGL::glCombinerInputNV, nullptr);
  EXPECT_FALSE(SUPPORTS_GL); // "GL" itself is no extension; only start-up reads the core flag
  EXPECT_NE(ZGL::wglGetProcAddress, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(ZGL::wglGetProcAddress),
            reinterpret_cast<void*>(&FakeDriverProc)); // a variable keeps its first value

  // A second run keeps every value found and asks again only for what is still missing.
  capture.Clear();
  DriverFunctions().insert("glIsFenceNV");
  void* fence = reinterpret_cast<void*>(ZGL::glGenFencesNV);
  ZRenderBackEnd::LoadGLFunctions(true);
  EXPECT_TRUE(SUPPORTS_GL_NV_fence);
  EXPECT_EQ(reinterpret_cast<void*>(ZGL::glGenFencesNV), fence);
  EXPECT_EQ(capture.Text(), "");
}

TEST_F(ZGLLoader, ParseExtensionsSplitsOnSeparatorsAndMatchesWholeNames) {
  ZRenderBackEnd::ParseExtensions("GL_A GL_B\tGL_C\x01GL_D\xa0GL_E\xffGL_F  GL_G");
  ZRenderBackEnd::ParseExtensions(nullptr);
  ZRenderBackEnd::ParseExtensions("");
  for (const char* name : {"GL_A", "GL_B", "GL_C", "GL_D", "GL_E", "GL_F", "GL_G"})
    EXPECT_TRUE(ZRenderBackEnd::HasExtension(name)) << name;
  EXPECT_FALSE(ZRenderBackEnd::HasExtension("GL_"));
  EXPECT_FALSE(ZRenderBackEnd::HasExtension("GL_A GL_B"));
  EXPECT_FALSE(ZRenderBackEnd::HasExtension(""));
  EXPECT_FALSE(ZRenderBackEnd::HasExtension(nullptr));

  // Bytes 33 to 127 all belong to names.
  ZRenderBackEnd::ParseExtensions("GL_x!~\x7f");
  EXPECT_TRUE(ZRenderBackEnd::HasExtension("GL_x!~\x7f"));

  // The last name needs no trailing space, and nothing past the text is read.
  const char text[] = {'G', 'L', '_', 'L', 'A', 'S', 'T', '\0', 'X'};
  ZRenderBackEnd::ParseExtensions(text);
  EXPECT_TRUE(ZRenderBackEnd::HasExtension("GL_LAST"));
  EXPECT_FALSE(ZRenderBackEnd::HasExtension("GL_LASTX"));
}

TEST_F(ZGLLoader, OptionalGroupsAfterTheTableFollowTheExtensionSet) {
  ASSERT_EQ(ZGLNumExtraGroups(), 6);
  EXPECT_STREQ(ZGLGetExtraGroup(0).Name, "GL_ARB_vertex_buffer_object");
  EXPECT_EQ(ZGLGetExtraGroup(0).NumEntries, 5);
  EXPECT_STREQ(ZGLGetExtraGroup(1).Name, "GL_ARB_copy_image");
  EXPECT_EQ(ZGLGetExtraGroup(1).FirstEntry, 5);
  EXPECT_STREQ(ZGLGetExtraEntryPoint(5).Name, "glCopyImageSubData");
  EXPECT_STREQ(ZGLGetExtraGroup(2).Name, "GL_EXT_framebuffer_object");
  EXPECT_EQ(ZGLGetExtraGroup(2).NumEntries, 10);
  EXPECT_STREQ(ZGLGetExtraGroup(3).Name, "GL_EXT_framebuffer_blit");
  EXPECT_STREQ(ZGLGetExtraGroup(4).Name, "GL_ARB_sync");
  EXPECT_EQ(ZGLGetExtraGroup(4).NumEntries, 3);

  // Copying images listed but its function missing: off, and said; buffer
  // objects offered but not listed: off, silently.
  WhDebugCapture capture;
  ZGL::wglGetProcAddress = &FakeDriverProc;
  for (int i = 0; i < ZGLGetExtraGroup(0).NumEntries; ++i) DriverFunctions().insert(ZGLGetExtraEntryPoint(i).Name);
  ZRenderBackEnd::ParseExtensions("GL_ARB_copy_image");
  ZRenderBackEnd::LoadBufferGLFunctions();
  EXPECT_FALSE(SUPPORTS_GL_ARB_copy_image);
  EXPECT_EQ(ZGL::glCopyImageSubData, nullptr);
  EXPECT_FALSE(SUPPORTS_GL_ARB_vertex_buffer_object);
  EXPECT_EQ(capture.Text(), "   Missing function 'glCopyImageSubData' for '_GL_ARB_copy_image' support\n");

  // Offered, it is on; a reset turns it off with the rest.
  DriverFunctions().insert("glCopyImageSubData");
  ZRenderBackEnd::LoadBufferGLFunctions();
  EXPECT_TRUE(SUPPORTS_GL_ARB_copy_image);
  EXPECT_NE(ZGL::glCopyImageSubData, nullptr);
  ZGLResetEntryPoints();
  EXPECT_FALSE(SUPPORTS_GL_ARB_copy_image);
  EXPECT_EQ(ZGL::glCopyImageSubData, nullptr);
}
