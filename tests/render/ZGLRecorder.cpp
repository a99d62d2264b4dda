/*
 * Replaces the GL entry-point table with functions that append to one static call log, so
 * rendering code can run and be inspected without a driver. The constructor fills the table in two
 * steps: a generated logger for each listed variable, then hand-written functions for the few
 * calls whose result matters to the caller. Tests read the log through the static queries. Log,
 * matrix list and name counters are shared state, so only one recorder should live at a time.
 */
#include "tests/render/ZGLRecorder.h"

#include "render/ZGLFunctions.h"

#include <cstdint>
#include <type_traits>

namespace {

template <typename T> double ToArg(T value) {
  // The branch must be compile-time, because a cast from a pointer straight to double does not
  // compile.
  if constexpr (std::is_pointer_v<T>)
    return static_cast<double>(reinterpret_cast<std::uintptr_t>(value));
  else
    return static_cast<double>(value);
}

template <auto* Variable, typename F> struct ZGLRecorderOf;

// The variable's address is a template argument, so two entry points with the same signature still
// get separate Name and Call members. A plain function pointer has no other way to know which
// entry it serves.
template <auto* Variable, typename R, typename... A> struct ZGLRecorderOf<Variable, R (*)(A...)> {
  static inline const char* Name = nullptr;
  static R Call(A... args) {
    ZGLRecorder::Record(Name, {ToArg(args)...});
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

// Entry points that act like a driver.
WhGLRenderContext* FakeContext() { return reinterpret_cast<WhGLRenderContext*>(std::uintptr_t{0x1000}); }

// Returns a nonzero handle, since the generated logger's null would mean failure.
HGLRC FakeCreateContext(HDC dc) {
  ZGLRecorder::Record("wglCreateContext", {ToArg(dc)});
  return FakeContext();
}
BOOL FakeMakeCurrent(HDC dc, HGLRC rc) {
  ZGLRecorder::Record("wglMakeCurrent", {ToArg(dc), ToArg(rc)});
  return TRUE;
}
BOOL FakeDeleteContext(HGLRC rc) {
  ZGLRecorder::Record("wglDeleteContext", {ToArg(rc)});
  return TRUE;
}
GLuint NextTextureName = 1;
// Writes names the generated logger would leave unset. They count up from 1 because GL reserves 0:
// a first call with n = 3 gives 1, 2, 3.
void FakeGenTextures(GLsizei n, GLuint* names) {
  ZGLRecorder::Record("glGenTextures", {ToArg(n)});
  for (GLsizei i = 0; i < n; ++i)
    names[i] = NextTextureName++;
}
const GLubyte* FakeGetString(GLenum name) {
  ZGLRecorder::Record("glGetString", {ToArg(name)});
  return reinterpret_cast<const GLubyte*>("");
}
GLuint NextBufferName = 1;
void FakeGenBuffers(GLsizei n, GLuint* names) {
  ZGLRecorder::Record("glGenBuffersARB", {ToArg(n)});
  for (GLsizei i = 0; i < n; ++i)
    names[i] = NextBufferName++;
}
// The log keeps only the address, so the 16 floats are copied before the caller can reuse the
// memory.
void FakeLoadMatrixf(const GLfloat* m) {
  ZGLRecorder::Record("glLoadMatrixf", {ToArg(m)});
  ZGLRecorder::LoadedMatrices().emplace_back(m, m + 16);
}
void FakeMultMatrixf(const GLfloat* m) {
  ZGLRecorder::Record("glMultMatrixf", {ToArg(m)});
  ZGLRecorder::LoadedMatrices().emplace_back(m, m + 16);
}

} // namespace

ZGLRecorder::ZGLRecorder() {
  ZGLResetEntryPoints();
  Clear();
  NextTextureName = 1;
  NextBufferName = 1;
#define WH_GL_GROUP(group)
#define WH_GL_ENTRY(group, type, name)                                                                                 \
  ZGLRecorderOf<&ZGL::name, type>::Name = #name;                                                                       \
  ZGL::name = &ZGLRecorderOf<&ZGL::name, type>::Call;
#include "render/ZGLEntryPoints.inc"
#define WH_GL_GROUP(group)
#define WH_GL_ENTRY(group, type, name)                                                                                 \
  ZGLRecorderOf<&ZGL::name, type>::Name = #name;                                                                       \
  ZGL::name = &ZGLRecorderOf<&ZGL::name, type>::Call;
#include "render/ZGLBufferEntryPoints.inc"
  // These assignments must follow both includes, which would otherwise overwrite them with the
  // generated loggers.
  ZGL::wglCreateContext = &FakeCreateContext;
  ZGL::wglMakeCurrent = &FakeMakeCurrent;
  ZGL::wglDeleteContext = &FakeDeleteContext;
  ZGL::glGenTextures = &FakeGenTextures;
  ZGL::glGenBuffersARB = &FakeGenBuffers;
  ZGL::glGetString = &FakeGetString;
  ZGL::glLoadMatrixf = &FakeLoadMatrixf;
  ZGL::glMultMatrixf = &FakeMultMatrixf;
}

ZGLRecorder::~ZGLRecorder() {
  ZGLResetEntryPoints();
  Clear();
}

std::vector<ZGLCall>& ZGLRecorder::Calls() {
  static std::vector<ZGLCall> calls;
  return calls;
}

void ZGLRecorder::Record(const char* name, std::vector<double> args) {
  Calls().push_back(ZGLCall{name, std::move(args)});
}

int ZGLRecorder::Count(const char* name) {
  int n = 0;
  for (const ZGLCall& c : Calls())
    if (c.Name == name) ++n;
  return n;
}

std::vector<ZGLCall> ZGLRecorder::Named(const char* name) {
  std::vector<ZGLCall> out;
  for (const ZGLCall& c : Calls())
    if (c.Name == name) out.push_back(c);
  return out;
}

std::vector<std::string> ZGLRecorder::Names() {
  std::vector<std::string> out;
  for (const ZGLCall& c : Calls())
    out.push_back(c.Name);
  return out;
}

// The name counters are not reset here, so generated names keep rising after a Clear within one
// test.
void ZGLRecorder::Clear() {
  Calls().clear();
  LoadedMatrices().clear();
}

std::vector<std::vector<float>>& ZGLRecorder::LoadedMatrices() {
  static std::vector<std::vector<float>> m;
  return m;
}
