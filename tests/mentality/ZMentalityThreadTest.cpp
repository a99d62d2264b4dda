// A script's background thread against the units, through the real interpreter:
// while the scene's frame walks the guards' sight (each guard's state looks and
// calls its rule's callable), the thread loops ClearBehaviour() over the guards.
// Every one of its calls is refused; the walk completes with the states whole.
#include "mentality/ZBehaviourState.h"
#include "mentality/ZMentalityGameObject.h"
#include "mentality/ZTargetCharSelectionRule.h"
#include "platform/WhMessageBox.h"
#include "scene/terrain/ZQuadTreeNode.h"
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

class SightThreadTest : public testing::Test {
protected:
  void SetUp() override {
    WhSetMessageBoxBatch(true);
    World.FlatGround(0.0f);
    // A terrain without geometry answers no query: an empty root node (the tree's) makes it a terrain.
    ZQuadTree* tree = World.Scene.LandscapeQuadTree_p;
    tree->Root_p = new ZQuadTreeNode(tree, tree);
    ASSERT_TRUE(Script("class Chosen:\n    GroupID = 1\nchosen = Chosen()\n"));
    World.Environment.Character = Eval("chosen"); // the local side is read from a script object in the walk
    World.Environment.StepMs = 600;
  }
  void TearDown() override {
    Script("guards = bound = None\n");
    World.Environment.Character = ZPythonObject();
  }

  // A unit of the side at (x, z), filed in the terrain's plain list so the circle query finds it.
  ZMentalityGameObject* Unit(float x, float z, std::int32_t side) {
    ZMentalityGameObject* unit = World.AddUnit(x, z);
    unit->GetGraphObject()->GroupID = side;
    World.Scene.LandscapeQuadTree_p->InsertObject(unit->GetGraphObject());
    return unit;
  }

  ZUnitWorld World{40, 40};
};

TEST_F(SightThreadTest, ABackgroundThreadClearingTheGuardsDuringTheSightWalkIsRefused) {
  ASSERT_TRUE(Script("guards = []\n"));
  for (int i = 0; i < 4; ++i) {
    ZMentalityGameObject* guard = Unit(5.0f + 2.0f * static_cast<float>(i), 5.0f, 1);
    ZBehaviourState* state = guard->CreateNewBehaviourState(ZString("watch"));
    ASSERT_NE(state, nullptr);
    state->AddTargetCharSelectionRule(RULE_NEAREST_FIRST, Eval("{}"), Eval("lambda objects: pick(objects)"));
    guard->SetCurrentBehaviourState(state);
    Publish("guard", guard->GetPyObject());
    ASSERT_TRUE(Script("guards.append(guard)\ndel guard\n"));
  }
  Unit(8.0f, 8.0f, 2);
  // The thread calls through the attribute and through methods bound on the main
  // thread, from the first sight step on. Each of the guards' sight steps waits
  // (letting the interpreter lock go) until the thread has run a whole pass over
  // the guards inside it; the waits are bounded only so that a broken build fails
  // instead of hanging.
  ASSERT_TRUE(Script("import threading\n"
                     "bound = [g.ClearBehaviour for g in guards]\n"
                     "turn = threading.Condition()\n"
                     "passes = [0]\n"
                     "stop = [False]\n"
                     "tried = [0]\n"
                     "answers = set()\n"
                     "walking = threading.Event()\n"
                     "def clearer():\n"
                     "    walking.wait(120)\n"
                     "    while not stop[0]:\n"
                     "        for g, clear in zip(guards, bound):\n"
                     "            for call in (clear, lambda: g.ClearBehaviour()):\n"
                     "                tried[0] += 1\n"
                     "                try:\n"
                     "                    answers.add(('answered', call()))\n"
                     "                except RuntimeError as e:\n"
                     "                    answers.add(('refused', str(e).split(' refused:')[0]))\n"
                     "        with turn:\n"
                     "            passes[0] += 1\n"
                     "            turn.notify_all()\n"
                     "picked = []\n"
                     "waited = []\n"
                     "def pick(objects):\n"
                     "    walking.set()\n"
                     "    with turn:\n"
                     "        seen = passes[0]\n"
                     "        waited.append(turn.wait_for(lambda: passes[0] > seen + 1, 120))\n"
                     "    picked.append(len(objects))\n"
                     "thread = threading.Thread(target=clearer)\n"
                     "thread.start()\n"));
  // Three frames: each guard's new state looks at once, and again once 1.2 s have gathered.
  for (int frame = 0; frame < 3; ++frame) World.Scene.Update();
  ASSERT_TRUE(Script("stop[0] = True\nwalking.set()\nthread.join()\n"));

  EXPECT_EQ(Eval("repr(picked)").AsString(), std::string("[5, 5, 5, 5, 5, 5, 5, 5]")); // each look sees the five units, itself among them
  EXPECT_EQ(EvalInt("all(waited) and len(waited) == 8"), 1);
  EXPECT_EQ(EvalInt("tried[0] >= 8 * 2 * len(guards)"), 1);
  EXPECT_EQ(Eval("repr(sorted(answers))").AsString(),
            std::string("[('refused', \"attribute 'MentalityGameObject.ClearBehaviour'\"), "
                        "('refused', \"call of 'ClearBehaviour'\")]"));
  EXPECT_EQ(EvalInt("all(g.GetBehaviourState('watch') is not None for g in guards)"), 1);
  for (ZMentalityGameObject* unit : World.Units) {
    if (unit->GetGraphObject()->GroupID != 1) continue;
    EXPECT_NE(unit->GetBehaviourState(ZString("watch")), nullptr);
    EXPECT_EQ(unit->VisibleObjects_vp.size(), 5u);
  }
}

} // namespace
