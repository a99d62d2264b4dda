// Fuzz target for the behaviour configuration read from script values: the
// input is decoded as up to eight values in the archive's encoding (reaction
// kind, list, flags, dict; target-point flags and dict; rule flags and dict),
// which configure a fresh behaviour state and a selection rule; then every kind
// of event is looked up, the state selects targets and the rule selects over a
// fixed set of stub units and graph objects.
#include "core/ZMessageDispatcher.h"
#include "core/ZPythonInterpreter.h"
#include "fuzz/WhFuzzScriptValues.h"
#include "mentality/ZBehaviourState.h"
#include "mentality/ZTargetCharSelectionRule.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhMessageBox.h"
#include "tests/mentality/ZMentalityTestObjects.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

ZTestMentalityUnit* g_Owner = nullptr;
std::vector<ZTestMentalityUnit*> g_Units; // the owner first
ZTestBody* g_Scenery = nullptr;
std::vector<ZGraphObjectBase*> g_Candidates;

void MakeStubs() {
  g_Owner = new ZTestMentalityUnit("owner", 1, 2);
  g_Units.push_back(g_Owner);
  g_Candidates.push_back(g_Owner->GetGraphObject());
  const float places[][3] = {{1, 0, 0}, {3, 0, 0}, {3, 0, 0}, {-2, 1, 5}, {0, 0, -4}};
  for (int i = 0; i < 5; ++i) {
    ZTestMentalityUnit* unit = new ZTestMentalityUnit("unit", i, 1 << (i % 3));
    g_Units.push_back(unit);
    unit->Body()->MoveTo(places[i][0], places[i][1], places[i][2]);
    if (i == 4) unit->LoseBody();
    g_Candidates.push_back(unit->Body());
  }
  g_Scenery = new ZTestBody("scenery", ZGraphObjClassId_Terrain);
  g_Scenery->GroupID = 2;
  g_Candidates.push_back(g_Scenery);
  ZMentalityTarget wait;
  wait.Flag = MO_TARGET;
  wait.GraphObject_p = g_Candidates[2];
  g_Owner->SetWaitTarget(wait);
}

// The stubs go before the leak check at exit; their bodies and units hold each other.
void FreeStubs() {
  g_Candidates.clear();
  for (ZTestMentalityUnit* unit : g_Units) {
    unit->Shutdown();
    unit->Kill();
    unit->Release();
  }
  g_Units.clear();
  g_Scenery->Release();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WhSetMessageBoxBatch(true);
  WhSetDebugOutputSink([](std::string_view) {}); // the error boxes' text
  static ZMessageDispatcher* dispatcher = new ZMessageDispatcher(); // lets holders drop their references
  (void)dispatcher;
  new ZPythonInterpreter(); // lives until the process ends
  MakeStubs();
  std::atexit(FreeStubs);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<ZPythonObject> values = WhFuzzDecodeValues(data, size, 8, false);
  values.resize(8);

  ZBehaviourState state(g_Owner, ZString("fuzz"));
  state.AddEventReaction(values[0].AsInt(), values[1], values[2].AsInt(), values[3]);
  state.AddEventReaction(ANY_EVENT, values[1], values[2].AsInt(), values[3]);
  state.SetRuleOfTargetPointSelection(values[4].AsInt(), values[5]);
  state.AddTargetCharSelectionRule(values[6].AsInt(), values[7], ZPythonObject());
  state.AddHideTargetCharSelectionRule(values[6].AsInt(), values[7], ZPythonObject());
  state.SetOrderPerformingRule(values[4].AsInt() & 3);

  for (int type = EVENT_INVALIDATED; type <= ORDER_EVENT; ++type) {
    for (int flag = NONE_TARGET; flag <= MO_TARGET; ++flag) {
      ZMentalityEvent event;
      event.Type = type;
      event.Mask = type == ORDER_EVENT ? values[0].AsInt() | (flag << 11) : 0;
      event.Object = values[1];
      event.NewTarget.Flag = flag;
      event.Value = flag == 1 ? -1.0f : static_cast<float>(flag);
      state.FindReaction(event);
    }
  }
  state.VisionStep(g_Candidates, g_Candidates, g_Candidates);

  ZTargetCharSelectionRule rule;
  if (ZTargetCharSelectionRule::SetRule(values[6].AsInt(), values[7], rule)) {
    ZGraphObjectList out;
    ZTargetCharSelectionRule::SelectTargets(g_Candidates, rule, g_Owner, out, true);
    ZTargetCharSelectionRule::SelectTargets(g_Candidates, rule, g_Owner, out, false);
  }
  g_Owner->ClearBehaviour(); // the posted events
  return 0;
}
