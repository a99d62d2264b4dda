// The unit binding through the real interpreter: command animations played on
// a recording animation player (its chains log their start and stop
// callbacks), the seeded random point, orders of the target machine reaching a
// script's reactions, and every method of an unbound object of the four
// mentality types.
#include "core/ZArchiveCodec.h"
#include "core/ZChunkFile.h"
#include "core/ZPyBinding.h"
#include "mentality/ZMentalityGameObject.h"
#include "platform/WhMessageBox.h"
#include "platform/WhRandom.h"
#include "scene/mesh/ZGroupsAnimator.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/mentality/ZMentalityCallsFuzz.h"
#include "tests/mentality/ZMentalityTestHost.h"
#include "tests/mentality/ZUnitTestWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ZMentalityTest::Eval;
using ZMentalityTest::EvalInt;
using ZMentalityTest::Publish;
using ZMentalityTest::Script;

// Gives each test a new world with one unit on flat ground, which the scripts reach as a while the
// C++ side holds it as A.
class UnitBindingTest : public testing::Test {
protected:
  void SetUp() override {
    WhSetMessageBoxBatch(true);
    // The ground comes before the unit, because AddUnit looks up the node to stand on at once.
    World.FlatGround(0.0f);
    Script("import mentality_init\nmentality_init.inits.clear()\n");
    A = World.AddUnit(2.0f, 2.0f);
    Publish("a", A->GetPyObject());
  }
  // Runs before World is destroyed, so the script lets go of its objects while the units behind
  // them still exist.
  void TearDown() override { Script("a = st = us = up = ug = uu = None\nlog = []\n"); }

  ZUnitWorld World{16, 8};
  ZMentalityGameObject* A = nullptr;
};

// Animations 6 (a moving one), 16, 32 and 64 (A, B, C), each one chain logging its start and stop;
// none but 6 carries the bits of moving or keep-running animations.
ZGroupsAnimator* RecordingAnimator(ZGraphObjectBase* object) {
  ZGroupsAnimator* animator = object->GetGroupsAnimator(true);
  // The callbacks look up log by name when they run, so a later log = [] gives them a fresh list
  // without registering them again.
  EXPECT_TRUE(Script("log = []\n"
                     "names = {6: 'moving', 16: 'A', 32: 'B', 64: 'C'}\n"
                     "calls = {1: lambda i: log.append('start ' + names[i]), 4: lambda i: log.append('stop ' + names[i])}\n"
                     "def called():\n    log.append('call')\n"));
  for (const int id : {6, 16, 32, 64}) {
    animator->AddAnimationChain(id, 0, 10);
    animator->AddCallbacksByMask(id, 0, ZGroupsAnimator::CallbackStart | ZGroupsAnimator::CallbackStop, Eval("calls"));
  }
  return animator;
}

TEST_F(UnitBindingTest, CommandAnimationsPlayInTheirOrderAndAPlayingRecordEndsTheVisit) {
  ZGroupsAnimator* animator = RecordingAnimator(A->GetGraphObject());
  struct Case {
    const char* What;
    // The second argument holds mode bits: with 1 the animation plays, 2 takes off the one playing
    // and 4 leaves nothing else on the stack. A record with 0 and a function only calls it.
    const char* Records;      // AddCommandAnimation calls on a
    std::vector<int> Playing; // set one after the other before the command
    // A record answers when the command has all bits of its mask: mask 3 is 1 | 2, so command 1
    // misses and 7, which is 1 | 2 | 4, matches.
    std::int32_t Command;
    const char* Log;          // what the chains logged for the command
    // Tells mode 2 from 2 with 4, whose logs are the same: C stays below B in the first and is
    // gone in the second, a size of 2 against 1.
    std::size_t Stack;        // the play stack afterwards
  } cases[] = {
      {"a mask needs all its bits", "a.AddCommandAnimation(3, 1, 16)", {}, 1, "", 0},
      {"a command with more bits", "a.AddCommandAnimation(3, 1, 16)", {}, 7, "start A", 1},
      {"mask 0 matches all", "a.AddCommandAnimation(0, 1, 32)", {}, 0x100, "start B", 1},
      {"the first that plays ends the visit", "a.AddCommandAnimation(1, 1, 16); a.AddCommandAnimation(3, 1, 32)", {}, 3,
       "start A", 1},
      {"a call alone lets the next run", "a.AddCommandAnimation(1, 0, 0, called); a.AddCommandAnimation(3, 1, 32)", {}, 3,
       "call,start B", 1},
      // Popping A lets C play on again before B replaces it.
      {"2 with 4: replaced, then the only one", "a.AddCommandAnimation(1, 2 | 4 | 1, 32)", {64, 16}, 1,
       "stop A,start C,stop C,start B", 1},
      {"2 alone keeps what is below", "a.AddCommandAnimation(1, 2 | 1, 32)", {64, 16}, 1, "stop A,start C,stop C,start B", 2},
      {"4 without 1 stops everything", "a.AddCommandAnimation(1, 4, 0)", {64, 16}, 1, "stop A", 0},
  };
  for (const Case& c : cases) {
    // Records stay on the unit and are tried in the order they were added. The mask 0 record of
    // the third case would match command 3 of the next one and start B instead of A.
    A->CommandAnimations_v.clear();
    animator->StopAll();
    ASSERT_TRUE(Script(std::string(c.Records) + "\n")) << c.What;
    for (const int id : c.Playing) animator->SetAnimation(id);
    // StopAll and SetAnimation run the same callbacks, so the log is emptied only after the case
    // is set up.
    ASSERT_TRUE(Script("log = []\n"));
    A->PlayCommandAnimation(c.Command);
    EXPECT_EQ(Eval("','.join(log)").AsString(), std::string(c.Log)) << c.What;
    EXPECT_EQ(animator->GetPlayStackSize(), c.Stack) << c.What;
  }

  // Stop plays the stop command's records only while a moving chain plays.
  A->CommandAnimations_v.clear();
  ASSERT_TRUE(Script("a.AddCommandAnimation(0x40, 1, 32)\n"));
  for (const int playing : {16, 6}) {
    animator->StopAll();
    animator->SetAnimation(playing);
    ASSERT_TRUE(Script("log = []\n"));
    A->Stop();
    EXPECT_EQ(Eval("','.join(log)").AsString(), std::string(playing == 6 ? "stop moving,start B" : "")) << playing;
  }
}

TEST_F(UnitBindingTest, TheRandomPointIsDrawnFromTheSharedGeneratorWithinTheSquare) {
  // The same seed before both runs must give the same fifty points, which shows that the binding
  // draws from the generator ZSRand seeds.
  ZSRand(7);
  ASSERT_TRUE(Script("first = [a.GetRandomPointInRadius(3.0) for i in range(50)]\n"));
  ZSRand(7);
  ASSERT_TRUE(Script("again = [a.GetRandomPointInRadius(3.0) for i in range(50)]\n"));
  EXPECT_EQ(EvalInt("first == again"), 1);
  EXPECT_EQ(EvalInt("len(set(tuple(p) for p in first)) > 40"), 1);
  // The unit stands at (2, 2), so a radius of 3 gives -1 to 5 on both axes. The bound is a square:
  // the corner (5, 5) would pass although it is about 4.24 away.
  EXPECT_EQ(EvalInt("all(-1.0 <= p[0] <= 5.0 and p[1] == 0.0 and -1.0 <= p[2] <= 5.0 for p in first)"), 1);
  EXPECT_EQ(EvalInt("a.GetRandomPointInRadius('x')"), 0);
}

TEST_F(UnitBindingTest, TheTargetMachinesOrdersReachTheScript) {
  World.AddUnit(4.0f, 2.0f);
  // m=mask binds the value of each round; without it all three lambdas would read the loop's last
  // mask, 10. Each entry keeps the mask and the first argument the reaction got, or None when it
  // got none.
  ASSERT_TRUE(Script("got = []\n"
                     "st = a.CreateNewBehaviourState('walk')\n"
                     "for mask in (37, 36, 10):\n"
                     "    st.AddEventReaction(5, [mask], 0x20, {32: lambda *o, m=mask: got.append((m, o[0] if o else None))})\n"
                     "assert a.SetCurrentBehaviourState('walk') == 1\n"
                     "assert a.DirectTo(4.0, 0.0, 2.0) == 1\n")); // another unit stands there
  A->UpdateBehaviourState();
  EXPECT_EQ(EvalInt("[m for m, o in got] == [10]"), 1);

  // Waiting: 36 with the target's list, then 37 once the wait is over.
  ASSERT_TRUE(Script("got = []\n"));
  ZMentalityTarget target;
  target.Flag = POINT_TARGET;
  target.Point = ZVector3(12.5f, 0.0f, 5.5f);
  A->SetTarget(target);
  A->SetWaiting(true);
  for (int i = 0; i < 100 && EvalInt("len(got) < 2") == 1; ++i) A->UpdateBehaviourState();
  EXPECT_EQ(EvalInt("[m for m, o in got] == [36, 37]"), 1);
  // got[0] is the entry of mask 36, [1] the target list handed to its reaction and [0] the flag at
  // the head of that list.
  EXPECT_EQ(EvalInt("got[0][1][0]"), POINT_TARGET);
}

TEST_F(UnitBindingTest, EveryMethodOfAnUnboundObjectOfTheFourTypesAnswersZero) {
  ASSERT_TRUE(Script("import gamemodule\n"
                     "up = gamemodule.MentalityCommandProcessor_CreateNew()\n"
                     "uu = gamemodule.MentalityGameObject_CreateNew()\n"
                     "g = a.CreateGroupObject('knight')\n"
                     "st = a.CreateNewBehaviourState('s')\n"));
  // The state and group types have no factory: fresh objects of their types stand for nothing.
  for (const char* name : {"st", "g"}) {
    PyTypeObject* type = Py_TYPE(Eval(name).GetObject());
    Publish(name[0] == 's' ? "us" : "ug", ZPythonObject::Steal(reinterpret_cast<PyObject*>(ZPyBinding::NewScriptObject(*type))));
  }
  // The group and game object also answer the processor's methods, so its names are tried on them
  // too. CreateInnerData is left out because it would bind the object. A name lands in bad only if
  // both the call with four zeros and the one without arguments answer something other than 0.
  ASSERT_TRUE(Script("g = None\n"
                     "kinds = {'BehaviourState': us, 'MentalityCommandProcessor': up, 'MentalityGroupObject': ug,\n"
                     "         'MentalityGameObject': uu}\n"
                     "chain = {'MentalityGroupObject': up.__methods__, 'MentalityGameObject': up.__methods__}\n"
                     "bad = [k + '.' + n for k, o in kinds.items() for n in o.__methods__ + chain.get(k, [])\n"
                     "       if n != 'CreateInnerData' and getattr(o, n)(*([0] * 4)) != 0 and getattr(o, n)() != 0]\n"
                     "sizes = [len(o.__methods__) for o in kinds.values()]\n"));
  EXPECT_EQ(Eval("','.join(bad)").AsString(), std::string());
  // In the order of kinds: state, processor, group, game object. A method added to or taken from
  // one of these tables changes its number here.
  EXPECT_EQ(Eval("repr(sizes)").AsString(), std::string("[9, 29, 5, 22]")); // the own tables
  EXPECT_EQ(EvalInt("up.GetName() == 0 and uu.GetName() == 0 and ug.GetClassId() == 0"), 1); // the Resource lookup at the end of the chains
}

TEST_F(UnitBindingTest, CallsOnBoundObjectsAndTheFuzzTargetsSeeds) {
  World.AddUnit(4.0f, 2.0f);
  Publish("b", World.Units[1]->GetPyObject());
  // The order of bound gives Call::Kind its meaning: 0 state, 1 processor, 2 group, 3 game object.
  ASSERT_TRUE(Script("import gamemodule\n"
                     "st = a.CreateNewBehaviourState('s')\n"
                     "p = gamemodule.MentalityCommandProcessor_CreateNew()\n"
                     "p.CreateInnerData()\n"
                     "g = b.CreateGroupObject('knight')\n"
                     "bound = [st, p, g, a]\n"));
  const std::vector<ZMentalityCallsFuzz::Method> methods = ZMentalityCallsFuzz::ListMethods(Eval("bound"));
  struct Call {
    int Kind;
    const char* Method;
    const char* Arguments; // a list of script values
    int Result;
  } calls[] = {
      {0, "SetOrderTransparencyMask", "[1]", 1},
      {0, "AddEventReaction", "[5, [10], 32, {32: 0}]", 1},
      {0, "SetRuleOfTargetCharSelection", "[128, {128: [20, {4: 1}]}]", 1},
      {1, "SetCurrentBehaviourState", "['unknown']", 1},
      {1, "SetTarget", "[0]", 1},
      {2, "AttachObject", "['x']", 0},
      {2, "GetChildsCount", "[]", 1},
      {3, "SetPassabilityCorrespondence", "[{3: 1}]", 1},
      {3, "AddCommandAnimation", "[64, 'x', 9]", 0},
      {3, "GetRandomPointInRadius", "['x']", 0},
      {3, "DirectTo", "[4.0, 0.0, 2.0]", 1},
  };
  for (const Call& c : calls) {
    const int byte = ZMentalityCallsFuzz::MethodByte(methods, c.Kind, c.Method);
    // Has to end the test here, since a negative value would be cast into the seed's first byte
    // below.
    ASSERT_GE(byte, 0) << c.Method;
    EXPECT_EQ(EvalInt(std::string("bound[") + std::to_string(c.Kind) + "]." + c.Method + "(*" + c.Arguments + ")"), c.Result)
        << c.Method;
    WhTempFolder folder;
    const std::string path = folder.File("seed.bin");
    {
      ZChunkFile file;
      ASSERT_TRUE(file.Open(path.c_str(), 3, false));
      const ZPythonObject values = Eval(c.Arguments);
      for (int i = 0; i < values.ListSize(); ++i) ASSERT_TRUE(ZArchiveCodec::SavePythonObject(file, values.GetListItem(i)));
      file.Close();
    }
    // A seed is one byte choosing the method, then the saved arguments as the chunk file wrote
    // them. The file is closed by now, so the read sees all of it.
    WhWriteFuzzSeed("mentality_calls", c.Method, std::string(1, static_cast<char>(byte)) + WhTempFolder::Read(path));
  }
  // TearDown does not clear these names, and bound alone would keep all four objects referenced
  // past the world's end.
  ASSERT_TRUE(Script("b = g = p = bound = None\n"));
}

} // namespace
