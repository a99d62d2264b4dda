// The Texture script type through the real embedded interpreter, on a real back end.
#include "tests/render/ZRenderGLFixture.h"

#include "core/ZChunkFile.h"
#include "core/ZMessageDispatcher.h"
#include "core/ZPyBinding.h"
#include "core/ZPythonInterpreter.h"
#include "render/ZPyTexture.h"
#include "render/ZTexture.h"

#include "tests/fixtures/WhScriptEnvironment.h"
#include "tests/fixtures/WhTextureFixture.h"

namespace {

using WhScriptEval::Bind;
using WhScriptEval::Eval;
using WhScriptEval::EvalInt;
using WhScriptEval::EvalString;
using WhScriptEval::RunScript;

// The initializer runs during static initialization, ahead of the test bodies, so the Texture
// module's set-up is registered before a script imports gamemodule.
const auto* g_Environment = WhScriptEval::AddGameModuleEnvironment(ZGameModuleSlot_Texture, &ZPyTexture::InitModule);

} // namespace

using ZPyTextureGL = ZRenderGLTest;

TEST_F(ZPyTextureGL, UnboundObjectsAnswerZero) {
  ASSERT_TRUE(RunScript("import gamemodule\nu = gamemodule.Texture_CreateNew()\n"));
  // u never had CreateInnerData called, so there is no texture behind it. The type is checked as
  // well as the value: a None result would be a failure here, even though it is also false in
  // Python.
  for (const char* call : {"u.CreateEmpty()", "u.GetFromScreenRect(0, 0, 1, 1)", "u.GetName()", "u.SetName('x')",
                           "u.GetWidth()", "u.SetWidth(4)", "u.GetHeight()", "u.SetHeight(4)"}) {
    const ZPythonObject r = Eval(call);
    EXPECT_EQ(r.GetType(), ZPythonObject::TypeInt) << call;
    EXPECT_EQ(r.AsInt(), 0) << call;
  }
  // Only the Texture methods are found, and nothing can be assigned.
  EXPECT_EQ(EvalInt("int(hasattr(u, 'GetClassId'))"), 0);
  EXPECT_EQ(EvalInt("int(hasattr(u, 'GetFromScreenRect'))"), 1);
  // The script turns the exception into a number: r ends as 1 only when the assignment raises
  // AttributeError, and as 0 when it is accepted.
  ASSERT_TRUE(RunScript("try:\n  u.Width = 3\n  r = 0\nexcept AttributeError:\n  r = 1\n"));
  EXPECT_EQ(EvalInt("r"), 1);
  ASSERT_TRUE(RunScript("del u\n"));
}

TEST_F(ZPyTextureGL, ScriptMadeTexturesGrabTheScreen) {
  // These totals are process-wide or belong to the back end, so the test compares against starting
  // values rather than fixed numbers.
  const int live = ZResource::GetLiveCount();
  const int memory = ZTexture::TextureMemory;
  const int names = static_cast<int>(BackEnd->Textures_v.size());
  // Read before CreateEmpty, because the new texture's name must carry the counter's value from
  // before the call.
  const int first = ZTexture::EmptyCount;
  ASSERT_TRUE(RunScript("import gamemodule\n"
                  "t = gamemodule.Texture_CreateNew()\n"
                  "r = [t.CreateInnerData(), t.SetWidth(16), t.SetHeight(8), t.CreateEmpty()]\n"));
  EXPECT_EQ(EvalInt("r == [1, 1, 1, 1]"), 1);
  EXPECT_EQ(ZResource::GetLiveCount(), live + 1);
  EXPECT_EQ(EvalInt("t.GetWidth()"), 16);
  EXPECT_EQ(EvalInt("t.GetHeight()"), 8);
  EXPECT_EQ(EvalString("t.GetName()"), "EmptyTex " + std::to_string(first));
  EXPECT_EQ(EvalInt("t.SetName('other')"), 1);
  EXPECT_EQ(EvalString("t.GetName()"), "EmptyTex " + std::to_string(first)); // SetName changes nothing
  // Four bytes per texel: 16 * 8 * 4 adds 512 to the total.
  EXPECT_EQ(ZTexture::TextureMemory, memory + 16 * 8 * 4);

  // A grab of the top-left corner of the screen.
  BackEnd->Clear(0xFF000000, 1.0f, 0, ZClear_Color);
  // ClearRect counts y from the bottom, so the top eight rows start at H - 8. The script call
  // counts from the top and must reach the same rows with y = 0.
  BackEnd->ClearRect(0, H - 8, 16, 8, 0xFF00FFFF, 1.0f, 0, ZClear_Color); // yellow, top-left
  EXPECT_EQ(EvalInt("t.GetFromScreenRect(0, 0, 16, 8)"), 1);
  // Bad arguments: int 0, nothing changed.
  for (const char* call : {"t.GetFromScreenRect(0, 0, 16)", "t.GetFromScreenRect('a', 0, 16, 8)",
                           "t.GetFromScreenRect(None, 0, 16, 8)", "t.SetWidth('wide')", "t.SetHeight([])",
                           "t.SetWidth()"}) {
    const ZPythonObject r = Eval(call);
    EXPECT_EQ(r.GetType(), ZPythonObject::TypeInt) << call;
    EXPECT_EQ(r.AsInt(), 0) << call;
    // A Python error left pending would surface in some later, unrelated call, so a refused
    // argument must leave none behind.
    EXPECT_FALSE(PyErr_Occurred()) << call;
  }
  EXPECT_EQ(EvalInt("t.GetWidth()"), 16);
  // The object Eval returns is a temporary. The pointer stays usable because the script variable t
  // still holds the texture.
  ZTexture* texture = ZPyBinding::Inner<ZTexture>(Eval("t").GetObject());
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetRefCount(), 1); // the script object's reference
  std::vector<unsigned char> image(16 * 8 * 4);
  ZGL::glBindTexture(GL_TEXTURE_2D, texture->glh);
  ZGL::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
  EXPECT_EQ(image[0], 255);
  EXPECT_EQ(image[1], 255);
  EXPECT_EQ(image[2], 0);

  // Sizes the driver cannot make are refused.
  EXPECT_EQ(EvalInt("[t.SetWidth(-4), t.CreateEmpty()][1]"), 0);
  EXPECT_EQ(EvalInt("[t.SetWidth(1 << 30), t.CreateEmpty()][1]"), 0);
  EXPECT_EQ(ZTexture::TextureMemory, memory + 16 * 8 * 4);

  // A second CreateInnerData lets the first texture go.
  ASSERT_TRUE(RunScript("t.CreateInnerData()\n"));
  // One texture went and one came, so the live count stays one up. The memory total drops back to
  // its start because the new texture has no image yet.
  EXPECT_EQ(ZResource::GetLiveCount(), live + 1);
  EXPECT_EQ(ZTexture::TextureMemory, memory);
  ASSERT_TRUE(RunScript("del t\n"));
  EXPECT_EQ(ZResource::GetLiveCount(), live);
  EXPECT_EQ(static_cast<int>(BackEnd->Textures_v.size()), names);
}

TEST_F(ZPyTextureGL, LoadedTexturesHandTheirScriptObjectOut) {
  WhTextureSpec spec;
  spec.Name = "grass.bmp";
  spec.Width = 8;
  spec.Height = 4;
  spec.Pixels.assign(8 * 4 * 3, 0x40);
  const std::string chunk = WhTextureChunk(spec);
  ZChunkFile file;
  void* copy = std::malloc(chunk.size());
  std::memcpy(copy, chunk.data(), chunk.size());
  ASSERT_TRUE(file.AttachMemory(copy, chunk.size(), false));
  ZTexture* texture = static_cast<ZTexture*>(ZTexture::CreateFromChunkFile(file, 0));
  ASSERT_NE(texture, nullptr);

  {
    // The inner scope ends this local reference. Otherwise "del g" further down would not remove
    // the last one, and the texture's count would stay at 2.
    ZPythonObject object = texture->GetPyObject();
    EXPECT_EQ(texture->GetRefCount(), 2); // the script object holds one
    EXPECT_EQ(texture->GetPyObject().GetObject(), object.GetObject()); // made once
    Bind("g", object);
  }
  EXPECT_EQ(EvalString("g.GetName()"), "grass.bmp");
  EXPECT_EQ(EvalInt("g.SetWidth(100)"), 1);
  EXPECT_EQ(EvalInt("g.GetWidth()"), 100);
  GLint width = 0;
  ZGL::glBindTexture(GL_TEXTURE_2D, texture->glh);
  // Reads the size from GL itself, since GetWidth only gives back the number the script stored.
  ZGL::glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  EXPECT_EQ(width, 8); // the GL texture is not changed

  // The script object gone: the texture forgets it and keeps only the caller's reference.
  ASSERT_TRUE(RunScript("del g\n"));
  EXPECT_EQ(texture->GetRefCount(), 1);
  EXPECT_FALSE(texture->HasScriptObject());
  texture->Release();
}
