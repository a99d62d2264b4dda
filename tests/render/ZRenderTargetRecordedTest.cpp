// Render targets over the recording GL table: the emulated path's exact calls,
// and the native pixel-buffer path against a fake driver that offers the three
// WGL groups this platform lacks.
#include "tests/render/ZRenderRecordedFixture.h"

#include "core/ZAssert.h"
#include "render/PBuffer.h"
#include "render/ZGLFunctions.h"
#include "render/ZRenderTypes.h"
#include "render/ZTexture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// These are WGL attribute tokens. The tests look for them in the lists that the back end hands to
// the fake driver.
constexpr int WglAlphaBits = 0x201B;
constexpr int WglBindToTextureRgba = 0x2071;
constexpr int WglTextureFormat = 0x2072;
constexpr int WglTextureRgba = 0x2076;

// The handles are made-up values that the fakes never follow as pointers. The device context
// 0x4000 differs from the window's 0x2000, so the log shows which of the two was made current.
HPBUFFERARB FakeHandle() { return reinterpret_cast<HPBUFFERARB>(std::uintptr_t{0x3000}); }
HDC FakePbufferDC() { return reinterpret_cast<HDC>(std::uintptr_t{0x4000}); }

// What the fake driver answers.
BOOL g_ChooseResult = TRUE;
// The count is separate from g_ChooseResult, so a test can report a successful call that found no
// format.
UINT g_FormatCount = 1;
std::vector<int> g_FormatAttributes;
std::vector<int> g_BufferAttributes;

// Copies a list up to its first zero, and gives an empty vector for a null list. The copy lets a
// test look at the attributes after the call that passed them has returned.
std::vector<int> AttributeList(const int* list) {
  std::vector<int> out;
  while (list != nullptr && *list != 0) out.push_back(*list++);
  return out;
}

// Records the device context, whether a float list was given, and the room for formats, then
// answers from the globals above. Format 7 is written only when at least one format is reported.
BOOL FakeChoose(HDC dc, const int* ints, const FLOAT* floats, UINT maxFormats, int* formats, UINT* count) {
  ZGLRecorder::Record("wglChoosePixelFormatARB", {static_cast<double>(reinterpret_cast<std::uintptr_t>(dc)),
                                                  floats == nullptr ? 0.0 : 1.0, static_cast<double>(maxFormats)});
  g_FormatAttributes = AttributeList(ints);
  if (g_FormatCount > 0) formats[0] = 7;
  *count = g_FormatCount;
  return g_ChooseResult;
}
// The format recorded here should be the 7 that FakeChoose handed out. The attribute list is kept
// for the tests to check.
HPBUFFERARB FakeCreatePbuffer(HDC, int format, int width, int height, const int* attributes) {
  ZGLRecorder::Record("wglCreatePbufferARB", {static_cast<double>(format), static_cast<double>(width),
                                              static_cast<double>(height)});
  g_BufferAttributes = AttributeList(attributes);
  return FakeHandle();
}
HDC FakeGetPbufferDC(HPBUFFERARB) {
  ZGLRecorder::Record("wglGetPbufferDCARB", {});
  return FakePbufferDC();
}
// Like the fakes after it for destroying, binding, releasing and sharing, it only records the call
// and reports success, so the tests can count the calls.
int FakeReleasePbufferDC(HPBUFFERARB, HDC) {
  ZGLRecorder::Record("wglReleasePbufferDCARB", {});
  return 1;
}
BOOL FakeDestroyPbuffer(HPBUFFERARB) {
  ZGLRecorder::Record("wglDestroyPbufferARB", {});
  return TRUE;
}
BOOL FakeBindTexImage(HPBUFFERARB, int buffer) {
  ZGLRecorder::Record("wglBindTexImageARB", {static_cast<double>(buffer)});
  return TRUE;
}
BOOL FakeReleaseTexImage(HPBUFFERARB, int buffer) {
  ZGLRecorder::Record("wglReleaseTexImageARB", {static_cast<double>(buffer)});
  return TRUE;
}
BOOL FakeShareLists(HGLRC, HGLRC) {
  ZGLRecorder::Record("wglShareLists", {});
  return TRUE;
}

// A driver's framebuffer objects: names handed out from 50 (renderbuffers from
// 70), and the completeness it reports.
GLuint g_NextFramebuffer = 50, g_NextRenderbuffer = 70;
// A test changes this to make the driver turn down a framebuffer after its parts have been
// attached.
GLenum g_FramebufferStatus = GL_FRAMEBUFFER_COMPLETE_EXT;
// Names count up from 50 here and from 70 for renderbuffers, so a mix-up of the two kinds shows in
// the expected numbers.
void FakeGenFramebuffers(GLsizei n, GLuint* names) {
  ZGLRecorder::Record("glGenFramebuffersEXT", {static_cast<double>(n)});
  for (GLsizei i = 0; i < n; ++i) names[i] = g_NextFramebuffer++;
}
void FakeGenRenderbuffers(GLsizei n, GLuint* names) {
  ZGLRecorder::Record("glGenRenderbuffersEXT", {static_cast<double>(n)});
  for (GLsizei i = 0; i < n; ++i) names[i] = g_NextRenderbuffer++;
}
GLenum FakeCheckFramebufferStatus(GLenum target) {
  ZGLRecorder::Record("glCheckFramebufferStatusEXT", {static_cast<double>(target)});
  return g_FramebufferStatus;
}

// Gives the recorded back end a window height and device context, and lets each test choose the
// path by what the fake driver offers: pixel buffers, framebuffer objects or, with neither, the
// emulated path.
class ZRenderTargetRecorded : public ZRenderRecordedTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZRenderRecordedTest::SetUp());
    // The emulated path needs the window height to find its copy rectangle, as in 480 - 64 = 416
    // for a target 64 high.
    BackEnd->Height = 480;
    BackEnd->hDC = reinterpret_cast<HDC>(std::uintptr_t{0x2000});
  }
  void TearDown() override {
    // The extension flags are globals that outlive the test. Left on, they would send the next
    // test down another path than the one it expects.
    SUPPORTS_WGL_ARB_pbuffer = SUPPORTS_WGL_ARB_pixel_format = SUPPORTS_WGL_ARB_render_texture = false;
    SUPPORTS_GL_EXT_framebuffer_object = false;
    ZRenderRecordedTest::TearDown();
  }
  // The fake driver's framebuffer objects.
  void OfferFramebuffers() {
    SUPPORTS_GL_EXT_framebuffer_object = true;
    ZGL::glGenFramebuffersEXT = &FakeGenFramebuffers;
    ZGL::glGenRenderbuffersEXT = &FakeGenRenderbuffers;
    ZGL::glCheckFramebufferStatusEXT = &FakeCheckFramebufferStatus;
    // Starting the names afresh makes the first framebuffer 50 and the first renderbuffer 70 in
    // each test that calls this.
    g_NextFramebuffer = 50;
    g_NextRenderbuffer = 70;
    g_FramebufferStatus = GL_FRAMEBUFFER_COMPLETE_EXT;
  }
  // Gives the target and name of the latest framebuffer bind. With no bind in the log it gives an
  // empty vector, which makes a comparison fail instead of reading past an empty list.
  static std::vector<double> LastBind() {
    const std::vector<ZGLCall> binds = ZGLRecorder::Named("glBindFramebufferEXT");
    return binds.empty() ? std::vector<double>{} : binds.back().Args;
  }
  // The fake driver: the three groups on and their functions present.
  void OfferPixelBuffers() {
    // Flags and functions are set together, since the back end calls through the table once the
    // flags say that the groups are there.
    SUPPORTS_WGL_ARB_pbuffer = SUPPORTS_WGL_ARB_pixel_format = SUPPORTS_WGL_ARB_render_texture = true;
    ZGL::wglChoosePixelFormatARB = &FakeChoose;
    ZGL::wglCreatePbufferARB = &FakeCreatePbuffer;
    ZGL::wglGetPbufferDCARB = &FakeGetPbufferDC;
    ZGL::wglReleasePbufferDCARB = &FakeReleasePbufferDC;
    ZGL::wglDestroyPbufferARB = &FakeDestroyPbuffer;
    ZGL::wglBindTexImageARB = &FakeBindTexImage;
    ZGL::wglReleaseTexImageARB = &FakeReleaseTexImage;
    ZGL::wglShareLists = &FakeShareLists;
    // The answers go back to success, so a test that wants a failure must change them after this
    // call, not before.
    g_ChooseResult = TRUE;
    g_FormatCount = 1;
  }
};

} // namespace

// Follows two targets through the path without framebuffer objects or pixel buffers: draw in a
// corner of the window, then copy that corner into the texture when the target changes.
TEST_F(ZRenderTargetRecorded, EmulatedTargetsMakeSmallTexturesAndCopyOnLeaving) {
  SUPPORTS_GL_EXT_texture_edge_clamp = false;
  const int refs = BackEnd->RefCount;
  ZTexture* a = BackEnd->CreateRenderTargetTexture(64, 64, false);
  ASSERT_NE(a, nullptr);
  // Each target texture holds one reference on the back end, which comes back when the texture is
  // released at the end.
  EXPECT_EQ(BackEnd->RefCount, refs + 1);
  EXPECT_EQ(BackEnd->RC_p->BoundTexture_ui, a->glh);
  const std::vector<ZGLCall> images = ZGLRecorder::Named("glTexImage2D");
  ASSERT_EQ(images.size(), 1u);
  // Without alpha the format is the small GL_R3_G3_B2. The last 0 is the null pixel pointer:
  // storage is made but nothing is uploaded.
  EXPECT_EQ(images[0].Args, (std::vector<double>{GL_TEXTURE_2D, 0, GL_R3_G3_B2, 64, 64, 0, GL_RGB, GL_UNSIGNED_BYTE, 0}));
  int clamps = 0;
  for (const ZGLCall& c : ZGLRecorder::Named("glTexParameteri"))
    if ((c.Args[1] == GL_TEXTURE_WRAP_S || c.Args[1] == GL_TEXTURE_WRAP_T) && c.Args[2] == GL_CLAMP) ++clamps;
  EXPECT_EQ(clamps, 2); // plain clamp without the edge-clamp extension
  // The flag is global and was switched off only to see the plain clamp, so it is switched on
  // again before the second texture is made.
  SUPPORTS_GL_EXT_texture_edge_clamp = true;

  ZTexture* b = BackEnd->CreateRenderTargetTexture(128, 128, true);
  ASSERT_NE(b, nullptr);
  // Asking for alpha changes both the stored format, to GL_RGBA2, and the pixel layout, to
  // GL_RGBA.
  EXPECT_EQ(ZGLRecorder::Named("glTexImage2D")[1].Args[2], GL_RGBA2);
  EXPECT_EQ(ZGLRecorder::Named("glTexImage2D")[1].Args[6], GL_RGBA);

  ZGLRecorder::Clear();
  EXPECT_TRUE(BackEnd->SetRenderTarget(a));
  EXPECT_TRUE(BackEnd->SetRenderTarget(a)); // the active one again: no copy
  EXPECT_EQ(ZGLRecorder::Count("glCopyTexSubImage2D"), 0);
  EXPECT_TRUE(BackEnd->SetRenderTarget(b)); // a is copied; no second viewport is saved
  std::vector<ZGLCall> copies = ZGLRecorder::Named("glCopyTexSubImage2D");
  ASSERT_EQ(copies.size(), 1u);
  // GL counts window rows from the bottom, so the target's corner is the top left one: for height
  // 64 the copy starts at row 480 - 64 = 416 and ends at the window's top edge.
  EXPECT_EQ(copies[0].Args, (std::vector<double>{GL_TEXTURE_2D, 0, 0, 0, 0, 480 - 64, 64, 64}));
  EXPECT_TRUE(BackEnd->SetRenderTarget(nullptr));
  copies = ZGLRecorder::Named("glCopyTexSubImage2D");
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[1].Args, (std::vector<double>{GL_TEXTURE_2D, 0, 0, 0, 0, 480 - 128, 128, 128}));
  int viewportReads = 0;
  for (const ZGLCall& c : ZGLRecorder::Named("glGetFloatv"))
    if (c.Args[0] == GL_VIEWPORT) ++viewportReads;
  // The viewport is read once, when the window is left, and set once, on the return to it. A
  // second read on going from a to b would save a target's viewport in place of the window's.
  EXPECT_EQ(viewportReads, 1);
  EXPECT_EQ(ZGLRecorder::Count("glViewport"), 1);
  EXPECT_EQ(ZGLRecorder::Count("wglMakeCurrent"), 0);

  a->Release();
  b->Release();
  EXPECT_EQ(BackEnd->RefCount, refs);
  EXPECT_TRUE(BackEnd->Textures_v.empty());
}

// With framebuffer objects the texture itself is the colour buffer, so changing targets is a bind
// and no pixels are copied. The objects are made at the first SetRenderTarget, not with the
// texture.
TEST_F(ZRenderTargetRecorded, FramebufferTargetsAreBoundAndCopyNothing) {
  OfferFramebuffers();
  const int refs = BackEnd->RefCount;
  ZTexture* a = BackEnd->CreateRenderTargetTexture(64, 64, false);
  ZTexture* b = BackEnd->CreateRenderTargetTexture(128, 128, true);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // The format is that of an emulated target, so it does not tell the two paths apart; a nonzero
  // Framebuffer_ui does, once the target has been drawn into.
  EXPECT_EQ(a->Format, ZFormat_RenderTargetEmulated);
  EXPECT_STREQ(a->GetName().c_str(), "framebuffer texture");
  EXPECT_EQ(ZGLRecorder::Named("glTexImage2D")[0].Args[2], GL_R3_G3_B2); // the emulated texture's format
  EXPECT_EQ(ZGLRecorder::Count("glGenFramebuffersEXT"), 0);               // not before it is drawn into

  ZGLRecorder::Clear();
  EXPECT_TRUE(BackEnd->SetRenderTarget(a)); // its object made: the texture as colour, a depth buffer of its size
  EXPECT_EQ(a->Framebuffer_ui, 50u);
  EXPECT_EQ(a->Depthbuffer_ui, 70u);
  const std::vector<ZGLCall> storage = ZGLRecorder::Named("glRenderbufferStorageEXT");
  ASSERT_EQ(storage.size(), 1u);
  // The depth buffer must have the size of the texture, here 64 by 64, not that of the window.
  EXPECT_EQ(storage[0].Args, (std::vector<double>{GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, 64, 64}));
  const std::vector<ZGLCall> colour = ZGLRecorder::Named("glFramebufferTexture2DEXT");
  ASSERT_EQ(colour.size(), 1u);
  EXPECT_EQ(colour[0].Args, (std::vector<double>{GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                                 static_cast<double>(a->glh), 0}));
  EXPECT_EQ(LastBind(), (std::vector<double>{GL_FRAMEBUFFER_EXT, 50}));
  const int binds = ZGLRecorder::Count("glBindFramebufferEXT");
  EXPECT_TRUE(BackEnd->SetRenderTarget(a)); // the active one again: nothing
  EXPECT_EQ(ZGLRecorder::Count("glBindFramebufferEXT"), binds);
  EXPECT_TRUE(BackEnd->SetRenderTarget(b)); // straight to the next: no second viewport is saved
  EXPECT_EQ(LastBind(), (std::vector<double>{GL_FRAMEBUFFER_EXT, 51}));
  EXPECT_TRUE(BackEnd->SetRenderTarget(nullptr));
  // Framebuffer 0 is the window's own, so binding it ends drawing into textures.
  EXPECT_EQ(LastBind(), (std::vector<double>{GL_FRAMEBUFFER_EXT, 0}));
  EXPECT_EQ(ZGLRecorder::Count("glCopyTexSubImage2D"), 0);
  int viewportReads = 0;
  for (const ZGLCall& c : ZGLRecorder::Named("glGetFloatv"))
    if (c.Args[0] == GL_VIEWPORT) ++viewportReads;
  EXPECT_EQ(viewportReads, 1);
  EXPECT_EQ(ZGLRecorder::Count("glViewport"), 1);
  EXPECT_FALSE(BackEnd->SetRenderTarget(nullptr)); // already at the window

  // A texture the driver does not take as a colour buffer is drawn into the
  // window's corner and copied, as without framebuffer objects.
  g_FramebufferStatus = GL_FRAMEBUFFER_UNSUPPORTED_EXT;
  // Creation still succeeds, since completeness is asked for only when the target is first set.
  ZTexture* c = BackEnd->CreateRenderTargetTexture(32, 32, false);
  ASSERT_NE(c, nullptr);
  ZGLRecorder::Clear();
  EXPECT_TRUE(BackEnd->SetRenderTarget(c));
  // The objects made for the attempt are deleted again and the name goes back to 0. Framebuffer 0
  // is then bound, so that drawing reaches the window's corner.
  EXPECT_EQ(c->Framebuffer_ui, 0u);
  EXPECT_EQ(ZGLRecorder::Named("glDeleteFramebuffersEXT").size(), 1u);
  EXPECT_EQ(ZGLRecorder::Named("glDeleteRenderbuffersEXT").size(), 1u);
  EXPECT_EQ(LastBind(), (std::vector<double>{GL_FRAMEBUFFER_EXT, 0}));
  EXPECT_TRUE(BackEnd->SetRenderTarget(nullptr));
  const std::vector<ZGLCall> copies = ZGLRecorder::Named("glCopyTexSubImage2D");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].Args, (std::vector<double>{GL_TEXTURE_2D, 0, 0, 0, 0, 480 - 32, 32, 32}));

  // The objects go with their textures.
  ZGLRecorder::Clear();
  a->Release();
  b->Release();
  c->Release();
  // Two deletions, not three: a and b still own their objects, while those of c went when the
  // driver refused them.
  EXPECT_EQ(ZGLRecorder::Count("glDeleteFramebuffersEXT"), 2);
  EXPECT_EQ(ZGLRecorder::Count("glDeleteRenderbuffersEXT"), 2);
  EXPECT_EQ(BackEnd->RefCount, refs);
  EXPECT_TRUE(BackEnd->Textures_v.empty());
}

// Checks the path on which a target is a pixel buffer with its own device context and rendering
// context. SetRenderTarget switches contexts instead of binding a framebuffer or copying.
TEST_F(ZRenderTargetRecorded, NativeTargetsDrawThroughThePixelBuffersContext) {
  OfferPixelBuffers();
  const int refs = BackEnd->RefCount;
  // Width and height differ, so that swapping them anywhere on the way would show in the checks
  // below.
  ZTexture* t = BackEnd->CreateRenderTargetTexture(64, 32, true);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->PBuffer_p, nullptr);
  PBuffer* p = t->PBuffer_p;
  EXPECT_EQ(t->Format, ZFormat_RenderTargetNative);
  EXPECT_STREQ(t->GetName().c_str(), "native pbuffer texture");
  // The texture and its pixel buffer share one GL name, which is why destroying the texture later
  // deletes just one.
  EXPECT_EQ(t->glh, p->glh);
  EXPECT_NE(p->glh, 0u);
  EXPECT_EQ(p->PixelFormat, 7);
  EXPECT_EQ(p->Handle_h, FakeHandle());
  EXPECT_EQ(p->DC_h, FakePbufferDC());
  EXPECT_EQ(p->Width, 64);
  EXPECT_EQ(p->Height, 32);
  EXPECT_TRUE(p->Alpha_b);
  EXPECT_EQ(BackEnd->RefCount, refs + 1);
  EXPECT_TRUE(BackEnd->Textures_v.empty()); // the pixel buffer's own name, not the back end's
  ASSERT_NE(std::find(g_FormatAttributes.begin(), g_FormatAttributes.end(), WglAlphaBits), g_FormatAttributes.end());
  // The list holds pairs of token and value, so the entry after the token is its value: one alpha
  // bit, asked for because the target has alpha.
  EXPECT_EQ(*(std::find(g_FormatAttributes.begin(), g_FormatAttributes.end(), WglAlphaBits) + 1), 1);
  EXPECT_NE(std::find(g_FormatAttributes.begin(), g_FormatAttributes.end(), WglBindToTextureRgba), g_FormatAttributes.end());
  EXPECT_EQ(g_BufferAttributes[0], WglTextureFormat);
  EXPECT_EQ(g_BufferAttributes[1], WglTextureRgba);
  // The arguments are the window's device context, no float attributes, and room for 256 formats.
  EXPECT_EQ(ZGLRecorder::Named("wglChoosePixelFormatARB")[0].Args, (std::vector<double>{0x2000, 0, 256}));
  // Sharing lets the window's context use the texture name that belongs to the pixel buffer.
  EXPECT_EQ(ZGLRecorder::Count("wglShareLists"), 1);
  EXPECT_EQ(ZRenderContext::Current_p, BackEnd->RC_p); // the window's context is current again

  // Drawing into it switches contexts; binding it as a texture and drawing again unbinds first.
  ZGLRecorder::Clear();
  EXPECT_TRUE(BackEnd->SetRenderTarget(t));
  EXPECT_EQ(ZRenderContext::Current_p, p->RC_p);
  ASSERT_EQ(ZGLRecorder::Named("wglMakeCurrent").size(), 1u);
  EXPECT_EQ(ZGLRecorder::Named("wglMakeCurrent")[0].Args[0], 0x4000);
  EXPECT_TRUE(BackEnd->SetRenderTarget(nullptr));
  EXPECT_EQ(ZRenderContext::Current_p, BackEnd->RC_p);
  // A pixel buffer bound as a texture must be released before it is drawn into again. The next
  // SetRenderTarget therefore has to call wglReleaseTexImageARB and clear Bound_b.
  EXPECT_TRUE(p->BindTexture());
  EXPECT_TRUE(p->Bound_b);
  EXPECT_EQ(ZGLRecorder::Count("wglBindTexImageARB"), 1);
  EXPECT_TRUE(BackEnd->SetRenderTarget(t));
  EXPECT_FALSE(p->Bound_b);
  EXPECT_EQ(ZGLRecorder::Count("wglReleaseTexImageARB"), 1);
  EXPECT_TRUE(BackEnd->SetRenderTarget(nullptr));
  // No copy is needed, because the texture reads the pixel buffer's own image.
  EXPECT_EQ(ZGLRecorder::Count("glCopyTexSubImage2D"), 0);

  // The texture's destruction frees the pixel buffer and gives the back-end reference back.
  ZGLRecorder::Clear();
  t->Release();
  EXPECT_EQ(ZGLRecorder::Count("wglReleasePbufferDCARB"), 1);
  EXPECT_EQ(ZGLRecorder::Count("wglDestroyPbufferARB"), 1);
  EXPECT_EQ(ZGLRecorder::Count("glDeleteTextures"), 1);
  EXPECT_EQ(BackEnd->RefCount, refs);
}

// Goes through the two ways of failing to get a pixel format. Each must print its own line, raise
// one assertion, return null and leave the back end's reference count as it was.
TEST_F(ZRenderTargetRecorded, APixelBufferThatCannotBeMadeGivesNoTarget) {
  struct Case {
    BOOL Result;
    UINT Count;
    const char* Line;
  };
  // The first row reports a format but fails the call, so the result must be looked at. The second
  // succeeds with no formats, so the count must be looked at too.
  for (const Case& c : {Case{FALSE, 1, "pbuffer creation error:  wglChoosePixelFormatARB() failed.\n"},
                        Case{TRUE, 0, "pbuffer creation error:  Couldn't find a suitable pixel format.\n"}}) {
    // This resets both answers, so it must run before the row's own values are put in.
    OfferPixelBuffers();
    g_ChooseResult = c.Result;
    g_FormatCount = c.Count;
    const int refs = BackEnd->RefCount;
    const int asserts = ZAssertionCount();
    testing::internal::CaptureStdout();
    ZTexture* t = BackEnd->CreateRenderTargetTexture(64, 64, false);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(t, nullptr);
    EXPECT_NE(out.find(c.Line), std::string::npos) << out;
    EXPECT_EQ(ZAssertionCount(), asserts + 1);
    EXPECT_EQ(BackEnd->RefCount, refs);
    // Creation must stop at the choice of format. The log is not cleared between the rows, so the
    // zero covers both.
    EXPECT_EQ(ZGLRecorder::Count("wglCreatePbufferARB"), 0);
  }
}
