// The Billboard, Billboard3D and DomainShield script types through the real
// embedded interpreter, over the recording back end: the factories, unbound
// objects, the argument checks, CreateInnerData on a bound object, the scene's
// billboard rows, and render callables run inside the flush.
#include "tests/fixtures/WhScriptEval.h"
#include "tests/render/ZFontTestFont.h"
#include "tests/render/ZRenderQueueFixture.h"
#include "tests/scene/ZSceneScriptFixture.h"
#include "tests/scene/ZSceneTestObjects.h"

#include "core/ZMessageDispatcher.h"
#include "core/ZResource.h"
#include "render/ZPyMaterial.h"
#include "scene/effects/ZBillboard.h"
#include "scene/effects/ZBillboard3D.h"
#include "scene/effects/ZDomainShield.h"
#include "scene/script/ZPyBillboard.h"
#include "scene/script/ZPyBillboard3D.h"
#include "scene/script/ZPyDomainShield.h"
#include "scene/script/ZPyLight.h"
#include "scene/script/ZPyScene.h"
#include "scene/world/ZScene.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace WhSceneScript;

// The callable puts each type's InitModule into its dispatcher slot, which gives gamemodule the
// factories that SetUp calls. A script type used here without its slot would have no factory.
const auto* g_Environment = AddEnvironment([] {
  ZPyMaterial::RegisterScriptTypes();
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_Billboard, &ZPyBillboard::InitModule);
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_Billboard3D, &ZPyBillboard3D::InitModule);
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_DomainShield, &ZPyDomainShield::InitModule);
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_Light, &ZPyLight::InitModule);
});

// The script names b, b3, d and unbound start without an inner object, while m has one with a
// first pass. Tests that need a real billboard call CreateInnerData themselves.
class ZBillboardScriptTest : public ZRenderQueueTest {
protected:
  void SetUp() override {
    // A fatal failure in the base SetUp returns from that function alone; the wrapper makes this
    // one stop as well, before it uses what the base should have set up.
    ASSERT_NO_FATAL_FAILURE(ZRenderQueueTest::SetUp());
    ZGL::glGetFloatv = [](GLenum name, GLfloat* out) { // an 800 x 600 viewport
      const GLfloat viewport[4] = {0.0f, 0.0f, 800.0f, 600.0f};
      // Four values are written whatever is asked for, so a caller must pass room for four floats.
      // Names other than the viewport read as zeros.
      for (int i = 0; i < 4; ++i) out[i] = name == GL_VIEWPORT ? viewport[i] : 0.0f;
    };
    Font = MakeTestFont();
    Font->Material_p = new ZMaterial("font");
    Font->Material_p->AddPass();
    // PyDict_SetItemString adds its own reference, so the script name and the Font member each
    // hold the font and TearDown has to drop both.
    PyDict_SetItemString(WhScriptEval::MainDict(), "font", Font->GetPyObject().GetObject());
    ASSERT_TRUE(RunScript("import gamemodule\n"
                          "b = gamemodule.Billboard_CreateNew()\n"
                          "b3 = gamemodule.Billboard3D_CreateNew()\n"
                          "d = gamemodule.DomainShield_CreateNew()\n"
                          "m = gamemodule.Material_CreateNew()\n"
                          "m.CreateInnerData()\n"
                          "m.GetPass(0)\n"
                          "unbound = gamemodule.Material_CreateNew()\n"));
  }
  void TearDown() override {
    // The script objects go first, while the font and the render fixture they may use still exist.
    // A del of a missing name raises, so a test that wants to drop m early sets it to None.
    RunScript("del b, b3, d, m, unbound, font\n");
    Font->Release();
    ZRenderQueueTest::TearDown();
  }
  ZTestSceneEnvironment Environment;
  ZFont* Font = nullptr;
};

TEST_F(ZBillboardScriptTest, FreshObjectsAnswerZeroToEveryMethod) {
  struct Type {
    const char* Name;
    int Methods;
  };
  // The counts are fixed so that a method added to or lost from a table fails here. They also keep
  // the check below from passing on an empty list, for which all() is true.
  for (const Type& t : {Type{"b", 25}, Type{"b3", 5}, Type{"d", 8}}) {
    const std::string name = t.Name;
    EXPECT_EQ(EvalInt("len(" + name + ".__methods__)"), t.Methods) << name;
    // Every method of the type's own table but CreateInnerData, with whatever arguments.
    ASSERT_TRUE(RunScript("results = []\n"
                          "for method in " + name + ".__methods__:\n"
                          "    if method != 'CreateInnerData':\n"
                          "        for args in ((), (1,), (1, 2), (1, 2, 3), (1.0, 2.0, 3, 4.0, 5.0), (font, 0), (m,)):\n"
                          "            results.append(getattr(" + name + ", method)(*args))\n"));
    EXPECT_EQ(EvalInt("int(all(r == 0 for r in results))"), 1) << name;
  }
  EXPECT_EQ(EvalInt("int(hasattr(b, 'SetPos'))"), 0); // Billboard: its own table only
  EXPECT_EQ(EvalInt("int(hasattr(b3, 'SetPos') and hasattr(d, 'GetClassId'))"), 1); // the others fall back
  // Wrong argument counts and types were passed throughout, and none of them may leave a Python
  // exception pending for the next call.
  EXPECT_FALSE(PyErr_Occurred());
}

TEST_F(ZBillboardScriptTest, MaterialAndFontArgumentsAreChecked) {
  // The sum is 3 when each of the three calls answers 1. The getters below would otherwise have no
  // inner object to return.
  ASSERT_EQ(EvalInt("b.CreateInnerData() + b3.CreateInnerData() + d.CreateInnerData()"), 3);
  ZBillboard* board = ZPyBillboard::GetBillboard(Eval("b").GetObject());
  ZBillboard3D* sprite = ZPyBillboard3D::GetBillboard3D(Eval("b3").GetObject());
  ZDomainShield* shield = ZPyDomainShield::GetShield(Eval("d").GetObject());
  ASSERT_TRUE(board != nullptr && sprite != nullptr && shield != nullptr);
  ZMaterial* material = ZPyMaterial::GetMaterial(Eval("m").GetObject());

  // Besides plain values the list has script objects of another type, a font and a Billboard3D, so
  // a check that merely asks for some script object would fail.
  const char* refused[] = {"0", "1", "font", "b3", "None", "'white'", "gamemodule"};
  for (const char* arg : refused) {
    for (const char* object : {"b", "b3", "d"})
      EXPECT_EQ(EvalInt(std::string(object) + ".SetMaterial(" + arg + ")"), 0) << object << " " << arg;
  }
  for (const char* arg : {"0", "m", "b", "None", "'wh_tahoma11'"})
    EXPECT_EQ(EvalInt(std::string("b.SetFont(") + arg + ", 0)"), 0) << arg;
  // Refusals are judged by their effect as well as by the answer: the pointers are still null
  // after the whole list.
  EXPECT_EQ(board->Material_p, nullptr);
  EXPECT_EQ(board->Font_p, nullptr);
  for (const char* object : {"b", "b3", "d"}) EXPECT_EQ(EvalInt(std::string(object) + ".SetMaterial(m)"), 1);
  EXPECT_EQ(board->Material_p, material);
  EXPECT_EQ(sprite->Material_p, material);
  EXPECT_EQ(shield->Material_p, material);
  EXPECT_EQ(EvalInt("b.SetFont(font, 0)"), 1);
  EXPECT_EQ(board->Font_p, Font);
  EXPECT_EQ(EvalInt("b.SetFont(font)"), 0); // the second argument is required

  // An unbound Material takes the billboard's material away; the others refuse it.
  EXPECT_EQ(EvalInt("b3.SetMaterial(unbound) + d.SetMaterial(unbound)"), 0);
  EXPECT_EQ(sprite->Material_p, material);
  // For a Billboard an object without a material counts as taking the material away and answers 1.
  // The other two types keep what they had, so the reference count below has no share for the
  // billboard.
  EXPECT_EQ(EvalInt("b.SetMaterial(unbound)"), 1);
  EXPECT_EQ(board->Material_p, nullptr);
  EXPECT_EQ(material->GetRefCount(), 3); // the script object's, the sprite's, the shield's
}

TEST_F(ZBillboardScriptTest, MethodsReachTheBillboard) {
  ASSERT_EQ(EvalInt("b.CreateInnerData()"), 1);
  ZBillboard* board = ZPyBillboard::GetBillboard(Eval("b").GetObject());
  ASSERT_NE(board, nullptr);
  // The link works both ways: the billboard's script object is the very object the script created,
  // not a second wrapper.
  EXPECT_EQ(board->GetPyObject().GetObject(), Eval("b").GetObject());
  // The order counts: Scroll(3) is limited by the lines and the panel height, so the text, the
  // font and the size have to be in place before it.
  const char* calls[] = {"b.Set(10, 20.5, 3, 100.7, 36)", "b.SetFont(font, 0)",        "b.SetText('a|b|c|d')",
                         "b.SetColor(1, 0, 0, 1)",        "b.SetTextColor(0, 1, 0, 1)", "b.SetTextLeading(2)",
                         "b.SetTextRowSpacing(0)",        "b.SetTextOffset(4, 5)",      "b.Scroll(3)",
                         "b.SetVisible(0)",               "b.EnableRef(-1, 1, 0xff0000ff)", "b.HighlightRef(2, -1)"};
  for (const char* call : calls) EXPECT_EQ(EvalInt(call), 1) << call;
  EXPECT_EQ(board->X, 10.0f);
  EXPECT_EQ(board->Y, 20.5f);
  EXPECT_EQ(board->Layer, 3);
  // 100.7 is cut to a whole 100, while X and Y keep their fractions.
  EXPECT_EQ(board->Width, 100);
  // The four colour parts are packed with alpha in the top byte and red in the lowest, so opaque
  // red is 0xff0000ff and opaque green 0xff00ff00.
  EXPECT_EQ(board->Color, 0xff0000ffu);
  EXPECT_EQ(board->TextColor, 0xff00ff00u);
  EXPECT_EQ(board->Leading, 2);
  EXPECT_EQ(board->TextOffsetX, 4.0f);
  EXPECT_TRUE(board->RefsEnabled_b);
  EXPECT_EQ(EvalInt("b.GetVisible()"), 0);
  EXPECT_EQ(EvalInt("b.GetTextHeight()"), 4);
  // The bars split the text into 4 lines and a height of 36 holds 3 lines of 12. The top line can
  // therefore go no further than 4 - 3 = 1, where Scroll(3) stopped.
  EXPECT_EQ(EvalInt("int(b.GetTextScrollParam() == [1, 3, 4])"), 1);
  EXPECT_EQ(EvalInt("b.GetFontSize()"), 12);
  EXPECT_EQ(EvalInt("b.GetTextWidth()"), 10);
  EXPECT_EQ(EvalInt("b.SetTextTopIndex(77)"), 1);
  // Setting the top line directly is not limited by the text; the limit comes with Scroll.
  EXPECT_EQ(board->TopIndex, 77);
  EXPECT_EQ(EvalInt("b.CheckRefInPoint(0, 0)"), -1);

  // Bad arguments answer 0 and change nothing; SetColor answers 1 all the same.
  const char* bad[] = {"b.Set(1, 2, 'x', 4, 5)", "b.SetText(3)",  "b.Scroll('a')",  "b.SetTextColor(1, 2)",
                       "b.EnableRef(1, 1, 2 ** 40)", "b.HighlightRef(1, 'red')", "b.Rotate('r')", "b.SetTextOffset(1)"};
  for (const char* call : bad) EXPECT_EQ(EvalInt(call), 0) << call;
  EXPECT_EQ(EvalInt("b.SetColor('x')"), 1);
  EXPECT_EQ(board->Color, 0xff0000ffu);
  // The rejected Set had its bad value in the layer's place, so the 3 from the valid call must
  // still be there.
  EXPECT_EQ(board->Layer, 3);
  EXPECT_FALSE(PyErr_Occurred());
}

TEST_F(ZBillboardScriptTest, ExtremeNumbersStayInsideTheIntRange) {
  // Each row starts from a new billboard of four text lines in a panel that
  // holds three (the test font's lines are 12 high); in the sanitizer build a
  // conversion or a sum that leaves the int range stops the program.
  constexpr int Max = 2147483647, Min = -2147483647 - 1;
  struct Row {
    const char* Calls;
    // Sizes beyond int go to the nearest end and a not-a-number to 0. Scroll limits the top line
    // to lines minus visible lines, which is below zero when more lines fit than exist: at 36
    // visible lines the limit is 4 - 36 = -32.
    int Width, Height, TopIndex, Visible; // Visible: the scroll parameters' visible lines
  } rows[] = {
      {"b.Set(0, 0, 0, 1e10, 10)", Max, 10, 0, 0},
      {"b.Set(0, 0, 0, float('nan'), -1e10)", 0, Min, 0, Min / 12},
      {"b.Set(0, 0, 0, float('-inf'), float('inf'))", Min, Max, 0, Max / 12},
      {"b.SetTextTopIndex(2147483647)\nb.Scroll(1)", 100, 36, 1, 3},
      {"b.SetTextTopIndex(-2147483648)\nb.Scroll(-1)", 100, 36, 0, 3},
      {"b.SetTextRowSpacing(2147483647)\nb.Scroll(0)", 100, 36, 0, 0},
      {"b.SetTextRowSpacing(-2147483648)\nb.Scroll(2147483647)", 100, 36, 4 - 36, 36},
      {"b.Set(0, 0, 0, 100, float('inf'))\nb.SetTextTopIndex(-5)\nb.Scroll(-2147483648)", 100, Max, 4 - Max / 12,
       Max / 12},
  };
  for (const Row& row : rows) {
    // The common setup comes before the row's own calls, so a row overrides what it needs and
    // otherwise has a panel of 100 x 36, as the middle rows expect.
    ASSERT_TRUE(RunScript("b.CreateInnerData()\nb.SetFont(font, 0)\nb.SetText('a|b|c|d')\nb.Set(0, 0, 0, 100, 36)\n" +
                          std::string(row.Calls) + "\n"))
        << row.Calls;
    // The pointer is fetched again for each row because CreateInnerData has replaced the billboard
    // of the row before.
    const ZBillboard* board = ZPyBillboard::GetBillboard(Eval("b").GetObject());
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->Width, row.Width) << row.Calls;
    EXPECT_EQ(board->Height, row.Height) << row.Calls;
    EXPECT_EQ(board->TopIndex, row.TopIndex) << row.Calls;
    EXPECT_EQ(EvalInt("b.GetTextScrollParam()[1]"), row.Visible) << row.Calls;
  }

  // The same calls seed the scene-script fuzz target.
  WhSceneScript::WriteFuzzSeed("billboard-huge-size", WhSceneScript_Billboard, "Set", {"0.0", "0.0", "0", "1e10", "10.0"});
  WhSceneScript::WriteFuzzSeed("billboard-nan-size", WhSceneScript_Billboard, "Set",
                               {"0.0", "0.0", "0", "float('nan')", "float('-inf')"});
  WhSceneScript::WriteFuzzSeed("billboard-top-index", WhSceneScript_Billboard, "SetTextTopIndex", {"2147483647"});
  WhSceneScript::WriteFuzzSeed("billboard-scroll", WhSceneScript_Billboard, "Scroll", {"-2147483648"});
  WhSceneScript::WriteFuzzSeed("billboard-row-spacing", WhSceneScript_Billboard, "SetTextRowSpacing", {"2147483647"});
}

TEST_F(ZBillboardScriptTest, CreateInnerDataTwiceLetsTheFirstObjectGo) {
  // Made before the live count is read, so that whatever the scene itself creates does not enter
  // the comparison.
  ZScene scene;
  for (const char* name : {"b", "b3", "d"}) {
    const std::string object = name;
    // Creating twice must raise the count by one in total. A count of two more would mean that the
    // first object was kept.
    const int before = ZResource::GetLiveCount();
    ASSERT_EQ(EvalInt(object + ".CreateInnerData()"), 1);
    EXPECT_EQ(ZResource::GetLiveCount(), before + 1);
    ASSERT_EQ(EvalInt(object + ".CreateInnerData()"), 1); // the first one is released, not leaked
    EXPECT_EQ(ZResource::GetLiveCount(), before + 1) << object;
  }
  // A first billboard still held elsewhere no longer names this script object.
  ZBillboard* first = ZPyBillboard::GetBillboard(Eval("b").GetObject());
  // The scene's references keep the first billboard alive after its script object moves on, so the
  // raw pointer can still be read below.
  scene.AddBillboard(first);
  ASSERT_EQ(EvalInt("b.CreateInnerData()"), 1);
  // The old billboard must forget the script object, which now belongs to the new one; otherwise
  // two billboards would name the same script object.
  EXPECT_FALSE(first->HasScriptObject());
  EXPECT_EQ(first->GetRefCount(), 2); // the scene's list and object table
  EXPECT_NE(ZPyBillboard::GetBillboard(Eval("b").GetObject()), first);
  // The pointer must not be used after this call.
  scene.RemoveBillboard(first); // its last reference
}

TEST_F(ZBillboardScriptTest, TheSceneTakesBillboardsOnly) {
  ZScene scene;
  // The scene lives on the stack, so its script name is deleted at the end of the test, before the
  // scene itself goes out of scope.
  PyDict_SetItemString(WhScriptEval::MainDict(), "s", scene.GetPyObject().GetObject());
  ASSERT_EQ(EvalInt("b.CreateInnerData() + b3.CreateInnerData()"), 2);
  ZBillboard* board = ZPyBillboard::GetBillboard(Eval("b").GetObject());
  EXPECT_EQ(EvalInt("s.AddBillboard(b)"), 1);
  // The list is compared as a whole, which also shows that the billboard was entered once.
  EXPECT_EQ(scene.GetBillboards(), std::vector<ZGraphObjectBase*>{board});
  EXPECT_EQ(board->GetScene(), &scene);
  // The last argument is of the right type but has no inner billboard, so the type check alone
  // would not refuse it.
  for (const char* arg : {"b3", "m", "0", "None", "gamemodule.Billboard_CreateNew()"}) {
    EXPECT_EQ(EvalInt(std::string("s.AddBillboard(") + arg + ")"), 0) << arg;
    EXPECT_EQ(EvalInt(std::string("s.RemoveBillboard(") + arg + ")"), 0) << arg;
  }
  EXPECT_EQ(scene.GetBillboards().size(), 1u);
  EXPECT_EQ(EvalInt("s.RemoveBillboard(b)"), 1);
  EXPECT_TRUE(scene.GetBillboards().empty());
  // Removal also clears the billboard's link back to the scene; the script object keeps the
  // billboard alive for this read.
  EXPECT_EQ(board->GetScene(), nullptr);
  EXPECT_EQ(EvalInt("s.RemoveBillboard(b)"), 1); // not listed: nothing
  RunScript("del s\n");
}

TEST_F(ZBillboardScriptTest, TheRenderCallableRunsAtEveryPassAndTheTextOnce) {
  ASSERT_TRUE(RunScript("m.GetPass(1)\n" // two passes
                        "calls = []\n"
                        "b.CreateInnerData()\n"
                        "b.Set(0, 0, 5, 100, 50)\n"
                        "b.SetFont(font, 0)\n"
                        "b.SetText('abcd')\n"
                        "b.SetMaterial(m)\n"
                        "b.SetRenderFunc(lambda: calls.append(1))\n"));
  ZBillboard* board = ZPyBillboard::GetBillboard(Eval("b").GetObject());
  // The recorder adds up calls until it is cleared, so the counts below belong to this one frame.
  ZGLRecorder::Clear();
  board->AddToRenderQueue();
  FrontEnd->Flush();
  // The material has two passes, so one flush makes two calls. The text does not follow the
  // passes: "abcd" gives four glyph draws, not eight.
  EXPECT_EQ(EvalInt("len(calls)"), 2);
  EXPECT_EQ(ZGLRecorder::Count("glDrawArrays"), 4);   // the four glyphs, once
  EXPECT_EQ(ZGLRecorder::Count("glDrawElements"), 2); // the panel, per pass
  // A callable that raises is reported and the frame goes on; None stops the calls.
  ASSERT_TRUE(RunScript("def fails():\n    calls.append(2)\n    raise ValueError('drawn')\n"
                        "b.SetRenderFunc(fails)\n"));
  board->AddToRenderQueue();
  FrontEnd->Flush();
  // The two calls of the first frame plus two from the failing callable: an exception at the first
  // pass does not cancel the second.
  EXPECT_EQ(EvalInt("len(calls)"), 4);
  EXPECT_FALSE(PyErr_Occurred());
  ASSERT_EQ(EvalInt("b.SetRenderFunc(None)"), 1);
  board->AddToRenderQueue();
  FrontEnd->Flush();
  EXPECT_EQ(EvalInt("len(calls)"), 4);
  // A viewport of no size (a minimised window) draws nothing; the callable still runs at every pass.
  ZGL::glGetFloatv = [](GLenum, GLfloat* out) {
    for (int i = 0; i < 4; ++i) out[i] = 0.0f;
  };
  // The replaced viewport answer stays until the next SetUp installs the 800 x 600 one again, so
  // this part comes last in the test.
  ASSERT_EQ(EvalInt("b.SetRenderFunc(lambda: calls.append(3))"), 1);
  ZGLRecorder::Clear();
  board->AddToRenderQueue();
  FrontEnd->Flush();
  // The slice skips the four entries of the earlier frames and leaves the two calls made at the
  // two passes.
  EXPECT_TRUE(True("calls[4:] == [3, 3]"));
  EXPECT_EQ(ZGLRecorder::Count("glDrawArrays") + ZGLRecorder::Count("glDrawElements"), 0);
}

TEST_F(ZBillboardScriptTest, ACallableMayDestroyBillboardsAndMaterialsDuringTheFlush) {
  ZScene scene;
  PyDict_SetItemString(WhScriptEval::MainDict(), "s", scene.GetPyObject().GetObject());
  // Three billboards in one layer and one bucket: the first one's callable lets go of
  // the second (destroyed in the middle of the walk) and of the shared material.
  ASSERT_TRUE(RunScript("boards = [gamemodule.Billboard_CreateNew() for i in range(3)]\n"
                        "for x in boards:\n"
                        "    x.CreateInnerData()\n"
                        "    x.Set(0, 0, 2, 10, 10)\n"
                        "    x.SetMaterial(m)\n"
                        "    s.AddBillboard(x)\n"
                        "drawn = []\n"
                        "def first():\n"
                        "    drawn.append('first')\n"
                        "    if len(boards) < 3:\n"
                        "        return\n"
                        "    s.RemoveBillboard(boards[1])\n"
                        "    del boards[1]\n"
                        "    for x in boards:\n"
                        "        x.SetMaterial(unbound)\n"
                        "    global m\n"
                        "    m = None\n"
                        "boards[0].SetRenderFunc(first)\n"
                        "boards[1].SetRenderFunc(lambda: drawn.append('second'))\n"
                        "boards[2].SetRenderFunc(lambda: drawn.append('third'))\n"));
  // Counted after the boards are built and before the flush, so the difference below is what the
  // callable destroyed.
  const int live = ZResource::GetLiveCount();
  scene.Billboards_b = 1;
  scene.RenderBillboards();
  FrontEnd->Flush();
  // The second board is gone and the third has lost the shared material, so neither is called in
  // this flush.
  EXPECT_EQ(EvalInt("int(drawn == ['first'])"), 1);
  // The material goes because its holders let go in turn: the second board by being destroyed, the
  // other two through the unbound material, and the script name m through None.
  EXPECT_EQ(ZResource::GetLiveCount(), live - 3); // the billboard, the material and its pass
  // The walk that lost entries in the middle must still leave the queue empty, or the next frame
  // would meet stale ones.
  EXPECT_EQ(FrontEnd->GetGroupCount(), 0);
  // The next frame draws what is left, without material.
  scene.RenderBillboards();
  FrontEnd->Flush();
  // Without a material the two remaining boards are called once each. The first one's callable
  // finds two boards left and returns early, so it does not remove another.
  EXPECT_EQ(EvalInt("int(drawn == ['first', 'first', 'third'])"), 1);
  // The callables and the scene's references are dropped before the names, so that the boards are
  // not held past the end of the scene.
  RunScript("for x in boards:\n    x.SetRenderFunc(None)\n    s.RemoveBillboard(x)\ndel boards, s\n");
}

} // namespace
