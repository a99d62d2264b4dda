// Target-character selection rules over a fixed set of stub units and graph
// objects with sides, object types, class ids and positions: the filter step,
// the script callbacks, the attribute and distance orders, the OBJECTS entries
// and SetRule's messages. The configurations also become seeds of the behaviour
// fuzz target.
#include "core/ZArchiveCodec.h"
#include "core/ZChunkFile.h"
#include "mentality/ZTargetCharSelectionRule.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhMessageBox.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/mentality/ZMentalityTestHost.h"
#include "tests/mentality/ZMentalityTestObjects.h"
#include "tests/scene/ZSceneTestObjects.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <map>
#include <string>

namespace {

using ZMentalityTest::Eval;
using ZMentalityTest::EvalInt;
using ZMentalityTest::Publish;
using ZMentalityTest::Script;

// The values the behaviour fuzz target reads, in its order, kept as its seed.
void WriteSeed(const char* name, std::initializer_list<const char*> values) {
  WhTempFolder folder;
  const std::string path = folder.File("seed.bin");
  {
    ZChunkFile file;
    ASSERT_TRUE(file.Open(path.c_str(), 3, false));
    for (const char* value : values) ASSERT_TRUE(ZArchiveCodec::SavePythonObject(file, Eval(value)));
    file.Close();
  }
  WhWriteFuzzSeed("behaviour_config", name, WhTempFolder::Read(path));
}

class RuleTest : public testing::Test {
protected:
  void SetUp() override {
    WhSetMessageBoxBatch(true);
    ASSERT_TRUE(Script("class C:\n"
                    "    def __init__(self, v):\n"
                    "        self.v = v\n"
                    "        self.args = []\n"
                    "    def Health(self, arg):\n"
                    "        self.args.append(arg)\n"
                    "        return self.v\n"
                    "calls = []\n"
                    "objs = {}\n"
                    "def pick(name):\n"
                    "    return objs.get(name)\n"
                    "def first(cands):\n"
                    "    calls.append(len(cands))\n"
                    "    return cands[0]\n"));
    Owner = Unit("owner", 1, 2, 0.0f);
    Add(Owner);
    Add(Unit("u1", 1, 2, 1.0f));
    Add(Unit("u2", 2, 2, 3.0f));
    Add(Unit("u3", 3, 4, 3.0f));
    ZTestMentalityUnit* dead = Unit("u4", 2, 2, 2.0f);
    dead->LoseBody();
    Add(dead);
    Add(Object("g5", 2, ZGraphObjClassId_GraphObject, 4.0f));
    Add(Object("g6", 0, ZGraphObjClassId_Terrain, 0.5f));
    ZTestMentalityUnit* waited = Unit("u7", 2, 2, 6.0f);
    Add(waited);
    ZMentalityTarget wait;
    wait.Flag = MO_TARGET;
    wait.MentalityObject_p = waited;
    wait.GraphObject_p = waited->Body();
    Owner->SetWaitTarget(wait);
    for (const auto& entry : Named) Publish(entry.first.c_str(), entry.second->GetPyObject());
  }
  void TearDown() override {
    for (const auto& entry : Named) Script(entry.first + " = None\n");
    Script("objs.clear()\n");
    for (ZTestMentalityUnit* u : Units) {
      u->Shutdown();
      u->Kill();
      EXPECT_EQ(u->GetRefCount(), 1);
      u->Release();
    }
    for (ZTestBody* o : Objects) o->Release();
  }
  ZTestMentalityUnit* Unit(const char* name, int group, int type, float x) {
    ZTestMentalityUnit* u = new ZTestMentalityUnit(name, group, type);
    u->Body()->MoveTo(x, 0.0f, 0.0f);
    Units.push_back(u);
    Names[u->Body()] = name;
    Named[name] = u->Body();
    return u;
  }
  ZTestBody* Object(const char* name, int group, int classId, float x) {
    ZTestBody* o = new ZTestBody(name, classId);
    o->GroupID = group;
    o->MoveTo(x, 0.0f, 0.0f);
    Objects.push_back(o);
    Names[o] = name;
    Named[name] = o;
    return o;
  }
  template <class T> void Add(T* unitOrObject) {
    if constexpr (std::is_same_v<T, ZTestMentalityUnit>)
      Candidates.push_back(unitOrObject->Body());
    else
      Candidates.push_back(unitOrObject);
  }
  // The names of the selection, comma separated; false when SetRule refuses.
  std::string Select(int flags, const char* dict, bool alive = true, std::vector<ZGraphObjectBase*> candidates = {}) {
    ZTargetCharSelectionRule rule;
    if (!ZTargetCharSelectionRule::SetRule(flags, Eval(dict), rule)) return "refused";
    ZGraphObjectList out;
    ZTargetCharSelectionRule::SelectTargets(candidates.empty() ? Candidates : candidates, rule, Owner, out, alive);
    std::string names;
    for (const auto& o : out) names += (names.empty() ? "" : ",") + Names[o.Get()];
    return names;
  }

  ZTestSceneEnvironment Environment;
  ZTestMentalityUnit* Owner = nullptr;
  std::vector<ZTestMentalityUnit*> Units;
  std::vector<ZTestBody*> Objects;
  std::vector<ZGraphObjectBase*> Candidates;
  std::map<ZGraphObjectBase*, std::string> Names;
  std::map<std::string, ZGraphObjectBase*> Named;
};

TEST_F(RuleTest, FilterBitsAndSideModes) {
  struct Case {
    const char* Dict;
    bool Alive;
    const char* Expected;
  };
  const Case cases[] = {
      {"{128: [0, {}]}", true, "u1,u2,u3,g5,g6"},         // never the owner or its wait target; no lost bodies
      {"{128: [0, {}]}", false, "u1,u2,u3,u4,g5,g6"},     // hide rules keep lost bodies
      {"{128: [10, {2: [0, 2]}]}", true, "u1,u2"},        // unit object type 2
      {"{128: [18, {2: [0, 2]}]}", true, "u3"},           // unit object type not 2
      {"{128: [2, {2: [0, 2]}]}", true, "u1,u2,u3"},      // mode 0 alone: live units only
      {"{128: [10, {2: [1, 3]}]}", true, "g6"},           // class id 3
      {"{128: [18, {2: [1, 3]}]}", true, "u1,u2,u3,g5"},  // class id not 3
      {"{128: [10, {2: [5, 3]}]}", true, "u1,u2,u3,g5,g6"}, // another mode: no test
      {"{128: [12, {4: 1}]}", true, "u1,u3,g5"},          // a shared side bit (objects without unit: any side)
      {"{128: [12, {4: 2}]}", true, "u2,g5"},             // no shared bit
      {"{128: [20, {4: 1}]}", true, "u2,g5"},
      {"{128: [20, {4: 2}]}", true, "u1,u3,g5"},
      {"{128: [12, {4: 3}]}", true, "u1,u2,u3,g5"},       // another side mode: only a side at all
      {"{128: [1, {1: 4}]}", true, "u1,u2,u3,g5,g6"},     // key 1 is stored, not tested
  };
  for (const Case& c : cases) EXPECT_EQ(Select(128, c.Dict, c.Alive), c.Expected) << c.Dict << " alive " << c.Alive;
  EXPECT_EQ(Select(0, "{}"), "");
  WriteSeed("filter_side.bin", {"0", "[1]", "0", "{}", "0", "{}", "128", "{128: [12, {4: 1}]}"});
  WriteSeed("filter_type.bin", {"0", "[1]", "0", "{}", "0", "{}", "129", "{128: [26, {1: 3, 2: [0, 2]}]}"});
}

TEST_F(RuleTest, AttributeOrdersAskTheCharacters) {
  Units[1]->Character = Eval("C(5)");
  Units[2]->Character = Eval("C(9)");
  Units[3]->Character = Eval("C(50)"); // object type 4: not asked
  Publish("c2", Units[2]->Character);
  EXPECT_EQ(Select(4, "{4: ['Health', 'hp']}"), "u2");
  EXPECT_EQ(Select(8, "{8: ['Health', 'hp']}"), "u1");
  EXPECT_EQ(EvalInt("int(c2.args == ['hp', 'hp'])"), 1);
  Script("c2.v = 5\n");
  EXPECT_EQ(Select(4, "{4: ['Health', 'hp']}"), "u1,u2"); // equal values are all kept
  Script("c2.v = 'x'\n");
  Units[1]->Character = Eval("C(None)");
  EXPECT_EQ(Select(4, "{4: ['Health', 'hp']}"), "u1,u2"); // no numbers: all read -10000, all kept
  EXPECT_EQ(Select(4, "{4: ['Missing', 'hp']}"), "u1,u2");
  // Both bits: the second pair of texts holds for both steps.
  EXPECT_EQ(Select(12, "{4: ['Missing', ''], 8: ['Health', 'hp']}"), "u1,u2");
  Script("c2 = None\n");
  WriteSeed("parameter.bin", {"5", "[10, 0]", "32", "{32: None}", "2", "{2: 4.0}", "12", "{4: ['Health', 'hp'], 8: ['Health', 'x']}"});
}

TEST_F(RuleTest, DistanceOrdersAreStable) {
  EXPECT_EQ(Select(1, "{}", true, {Named["u1"], Named["u2"], Named["u3"], Named["g5"], Named["g6"]}), "g5,u2,u3,u1,g6");
  EXPECT_EQ(Select(2, "{}", true, {Named["u1"], Named["u2"], Named["u3"], Named["g5"], Named["g6"]}), "g6,u1,u2,u3,g5");
  EXPECT_EQ(Select(2, "{}", true, {Named["u3"], Named["u2"]}), "u3,u2");
  EXPECT_EQ(Select(3, "{}", true, {Named["u3"], Named["g5"], Named["u2"]}), "u3,u2,g5"); // bit 2's order is the final one
  EXPECT_EQ(Select(1, "{}", true, {Named["u3"], Named["u2"]}), "u3,u2");
  WriteSeed("distance.bin", {"1", "[1, [0.0, 3.0], 0]", "8200", "{16: 's'}", "2", "{}", "3", "{}"});
}

TEST_F(RuleTest, ScriptCallbacksAndObjects) {
  // CHAR_FUNCTION: only the engine's own script objects become candidates.
  Script("def mix(cands):\n    return [5, 'x', u2, cands[0], None, [u1]]\n");
  EXPECT_EQ(Select(16, "{16: mix}", true, {Named["u1"]}), "u2,u1");
  Script("def nothing(cands):\n    return None\n");
  EXPECT_EQ(Select(16, "{16: nothing}"), "");
  // OBJECTS: fixed objects and [callable, argument] pairs, asked again at every selection.
  ZTargetCharSelectionRule rule;
  ASSERT_TRUE(ZTargetCharSelectionRule::SetRule(32, Eval("{32: [g5, [pick, 'a'], 7, 'text']}"), rule));
  ASSERT_EQ(rule.Objects_v.size(), 2u); // values that are no engine objects are skipped
  Script("objs['a'] = u1\n");
  ZGraphObjectList out;
  ZTargetCharSelectionRule copy = rule; // a selection run on a copy updates the stored rule's entries
  ZTargetCharSelectionRule::SelectTargets(Candidates, copy, Owner, out, true);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].Get(), Named["u1"]);
  EXPECT_EQ(rule.Objects_v[1]->Object_p.Get(), static_cast<ZResource*>(Named["u1"]));
  out.clear();
  const int held = Named["u1"]->GetRefCount();
  Script("objs['a'] = u2\n");
  ZTargetCharSelectionRule::SelectTargets(Candidates, rule, Owner, out, true);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].Get(), Named["u2"]);
  EXPECT_EQ(Named["u1"]->GetRefCount(), held - 1); // the entry let go of the old object
  Script("objs['a'] = 'nothing'\n");
  ZTargetCharSelectionRule::SelectTargets(Candidates, rule, Owner, out, true);
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(rule.Objects_v[1]->Object_p.Get(), nullptr);
  // AMBIGUITYFUNC is asked even for one candidate.
  ASSERT_TRUE(Script("calls.clear()\n"));
  EXPECT_EQ(Select(64, "{64: first}", true, {Named["u3"]}), "u3");
  EXPECT_EQ(EvalInt("int(calls == [1])"), 1);
  EXPECT_EQ(Select(64, "{64: nothing}"), "");
  EXPECT_EQ(Select(66, "{64: mix}"), ""); // 5 is no engine object
  WriteSeed("objects.bin", {"6", "[]", "32800", "{32768: 'note', 32: 3}", "7", "None", "97", "{32: [1, 'a', [2]], 64: 'f', 1: 2}"});
}

TEST_F(RuleTest, SetRuleMessages) {
  struct Case {
    int Flags;
    const char* Dict;
    const char* Message; // null: refused without a box, "": accepted
  };
  const Case cases[] = {
      {4, "{}", "Dictionary has no atribute PARAMETERMAX"},
      {4, "{4: 3}", "PARAMETERMAX param must be a list"},
      {8, "{}", "Dictionary has no atribute PARAMETERMIN"},
      {8, "{8: 'a'}", "PARAMETERMIN param must be a list"},
      {16, "{}", "Dictionary has no atribute CHAR_FUNCTION"},
      {64, "None", "Dictionary has no atribute AMBIGUITYFUNC"},
      {32, "{}", "Dictionary has no atribute OBJECTS"},
      {128, "{}", "Dictionary has no atribute OBJECTS_FILTER"},
      {128, "{128: 1}", "OBJECTS_FILTER param must be a list!"},
      {128, "{128: [2, {}]}", nullptr},
      {128, "{128: [0, None]}", nullptr},
      {128, "{128: [4]}", nullptr},
      {128, "{128: [7, {1: 4, 2: [1, 3], 4: 2}]}", ""},
      {3, "7", ""},
  };
  for (const Case& c : cases) {
    WhDebugCapture capture;
    ZTargetCharSelectionRule rule;
    const bool accepted = ZTargetCharSelectionRule::SetRule(c.Flags, Eval(c.Dict), rule);
    EXPECT_EQ(accepted, c.Message != nullptr && c.Message[0] == '\0') << c.Dict;
    if (c.Message != nullptr && c.Message[0] != '\0')
      EXPECT_NE(capture.Text().find(std::string("Nine Ashen Gates: ") + c.Message + "\n"), std::string::npos) << capture.Text();
    else
      EXPECT_EQ(capture.Text().find("[message box]"), std::string::npos) << capture.Text();
  }
  ZTargetCharSelectionRule rule;
  ASSERT_TRUE(ZTargetCharSelectionRule::SetRule(128, Eval("{128: [7, {1: 4, 2: [1, 3], 4: 2}]}"), rule));
  ASSERT_EQ(rule.Filters_v.size(), 1u);
  const ZObjectsFilter& f = rule.Filters_v[0];
  EXPECT_EQ(f.Flags, 7);
  EXPECT_EQ(f.Value1, 4);
  EXPECT_EQ(f.TypeTestMode, 1);
  EXPECT_EQ(f.TypeTestValue, 3);
  EXPECT_EQ(f.SideMode, 2);
  WriteSeed("refused.bin", {"2", "[1, 'x', 3, 4]", "16", "{16: 5}", "2", "{2: 'big'}", "4", "{4: 3}"});
}

} // namespace
