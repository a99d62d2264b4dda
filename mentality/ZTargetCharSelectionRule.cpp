/*
 * SetRule turns a script's flag word and dict into a rule, and SelectTargets runs that rule over
 * one working list, each step replacing the list with a narrower or reordered one. Each dict value
 * sits under the number of its own flag bit. Script callbacks receive the list as script objects,
 * and what they return is converted back through GraphObjectOf or ResourceOf, so foreign values
 * drop out. The lists hold counted references because those callbacks can run arbitrary script
 * code in the middle of a selection.
 */
#include "mentality/ZTargetCharSelectionRule.h"

#include "core/ShowErrorBox.h"
#include "mentality/ZMentalityCommandProcessor.h"
#include "mentality/ZPyMentalityCommandProcessor.h"
#include "platform/WhMessageBox.h"
#include "scene/mesh/ZGraphObjectBase.h"
#include "scene/script/ZPyGraphObjectBase.h"

#include <utility>

namespace {

bool Fail(const char* text) {
  ShowErrorBox(text, MB_OK);
  return false;
}

ZString TextOf(const ZPythonObject& value) {
  const char* text = value.AsString();
  return ZString(text != nullptr ? text : "");
}

// PARAMETERMAX and PARAMETERMIN share their two texts; the later bit's win.
bool ReadParameter(const ZPythonObject& dict, int key, const char* missing, const char* notList,
                   ZTargetCharSelectionRule& rule) {
  // The value is a list of a method name and the one text argument passed to that method.
  const ZPythonObject value = dict.GetDictItem(key);
  if (value.IsNone()) return Fail(missing);
  if (value.GetType() != ZPythonObject::TypeList) return Fail(notList);
  rule.ParameterName = TextOf(value.GetListItem(0));
  rule.ParameterArgument = TextOf(value.GetListItem(1));
  return true;
}

// Expects a list of the flags and a dict: key 1 holds a value, key 2 a list of mode and value, key
// 4 the side mode. Only keys whose flag bit is set are read, and a missing one fails the filter.
// The dict itself must be present even when no bit needs it.
bool ReadFilter(const ZPythonObject& value, ZObjectsFilter& filter) {
  filter.Flags = value.GetListItem(0).AsInt();
  const ZPythonObject dict = value.GetListItem(1);
  if (dict.IsNone()) return false;
  if (filter.Flags & FILTER_VALUE) {
    const ZPythonObject v = dict.GetDictItem(1);
    if (v.IsNone()) return false;
    filter.Value1 = v.AsInt();
  }
  if (filter.Flags & FILTER_TYPE) {
    const ZPythonObject v = dict.GetDictItem(2);
    if (v.IsNone()) return false;
    filter.TypeTestMode = v.GetListItem(0).AsInt();
    filter.TypeTestValue = v.GetListItem(1).AsInt();
  }
  if (filter.Flags & FILTER_SIDE) {
    const ZPythonObject v = dict.GetDictItem(4);
    if (v.IsNone()) return false;
    filter.SideMode = v.AsInt();
  }
  return true;
}

// The unit of a candidate when it has a live body, else null.
ZMentalityCommandProcessor* LiveUnitOf(ZGraphObjectBase* candidate) {
  ZMentalityCommandProcessor* part = ZMentalityCommandProcessor::Of(candidate->GetMentalityPart());
  return part != nullptr && part->GetGraphObject() != nullptr ? part : nullptr;
}

bool PassesFilter(ZGraphObjectBase* c, const ZObjectsFilter& filter, ZMentalityCommandProcessor* owner, bool alive) {
  ZGraphObjectBase* own = owner != nullptr ? owner->GetGraphObject() : nullptr;
  if (c == own) return false;
  // While the owner's wait is on a target, that target is left out, so the selection yields some
  // other object.
  if (owner != nullptr && owner->WaitTarget.Flag == MO_TARGET && c == owner->WaitTarget.GraphObject_p.Get()) return false;
  ZMentalityCommandProcessor* part = ZMentalityCommandProcessor::Of(c->GetMentalityPart());
  ZMentalityCommandProcessor* live = LiveUnitOf(c);
  // This drops units that have lost their body; objects without a mentality part are not units and
  // stay.
  if (alive && part != nullptr && live == nullptr) return false;
  // Equal wins when both bits are set. With neither bit, the comparisons below reject nothing,
  // though the tests for a live unit and a nonzero group still apply.
  const bool equal = (filter.Flags & FILTER_EQUAL) != 0;
  const bool notEqual = !equal && (filter.Flags & FILTER_NOT_EQUAL) != 0;
  if (filter.Flags & FILTER_TYPE) {
    // Mode 0 compares the unit's object type and so needs a live unit; mode 1 compares the class
    // id and works for any object. Other modes test nothing.
    if (filter.TypeTestMode == 0) {
      if (live == nullptr) return false;
      if (equal && live->GetObjectType() != filter.TypeTestValue) return false;
      if (notEqual && live->GetObjectType() == filter.TypeTestValue) return false;
    } else if (filter.TypeTestMode == 1) {
      if (equal && c->GetClassId() != filter.TypeTestValue) return false;
      if (notEqual && c->GetClassId() == filter.TypeTestValue) return false;
    }
  }
  if (filter.Flags & FILTER_SIDE) {
    if (c->GroupID == 0) return false;
    if (live != nullptr) {
      const std::int32_t ownGroup = own != nullptr ? own->GroupID : 0;
      // Groups are bit masks, and one common bit makes a shared side. With 6 against an own group
      // of 2, 6 & 2 is 2, so they share: under equal, side mode 1 keeps the candidate and mode 2
      // drops it. An owner without a body counts as group 0 and shares with nobody.
      const bool shared = (c->GroupID & ownGroup) != 0;
      if (equal && ((filter.SideMode == 1 && !shared) || (filter.SideMode == 2 && shared))) return false;
      if (notEqual && ((filter.SideMode == 1 && shared) || (filter.SideMode == 2 && !shared))) return false;
    }
  }
  return true;
}

// The engine objects of a script list's elements, in order; other elements are skipped.
void GraphObjectsOf(const ZPythonObject& list, ZGraphObjectList& out) {
  out.clear();
  const int size = list.ListSize();
  for (int i = 0; i < size; ++i)
    if (ZGraphObjectBase* object = ZTargetCharSelectionRule::GraphObjectOf(list.GetListItem(i))) out.emplace_back(object);
}

void KeepByParameter(const ZTargetCharSelectionRule& rule, ZGraphObjectList& out, bool largest) {
  // The start value bounds the result: a largest below -10000 or a smallest above 10000 is not
  // kept. Ties stay together: for the largest of 3, 7, 7, 5, the 3 is kept, the first 7 replaces
  // it, the second 7 joins and the 5 is skipped, leaving both 7s.
  float best = largest ? -10000.0f : 10000.0f;
  ZGraphObjectList kept;
  // The loop walks a counted copy, so its objects stay alive and its iterators valid whatever the
  // called script does.
  const ZGraphObjectList candidates = out;
  for (const ZResourceHold<ZGraphObjectBase>& c : candidates) {
    ZMentalityCommandProcessor* unit = LiveUnitOf(c.Get());
    // Only live units of object type 2 with a script character can be asked; all others drop out,
    // which may empty the list.
    if (unit == nullptr || unit->GetObjectType() != 2 || unit->Character.IsNone()) continue;
    const ZPythonObject attribute = unit->Character.GetAttr(rule.ParameterName.c_str());
    ZPythonObject args;
    args.BuildTuple("s", rule.ParameterArgument.c_str());
    const float value = static_cast<float>(attribute.Call(args).AsFloat());
    if (largest ? value > best : value < best) {
      kept.clear();
      best = value;
    } else if (value != best) {
      continue;
    }
    kept.push_back(c);
  }
  out = std::move(kept);
}

// A stable insertion by distance: each candidate goes before the first one that
// is nearer (farthest first) or farther (nearest first).
void OrderByDistance(ZGraphObjectList& out, const ZVector3& from, bool nearestFirst) {
  // Both vectors are inserted at the same index, so distances[i] belongs to ordered[i]. Squared
  // lengths sort like real ones and save the root. Nearest first, 9, 4, 9, 1 becomes 1, 4, 9, 9
  // with the earlier 9 still ahead.
  ZGraphObjectList ordered;
  std::vector<float> distances;
  for (const ZResourceHold<ZGraphObjectBase>& c : out) {
    const float d = (ZMentalityTarget::WorldPosition(c.Get()) - from).LengthSqr();
    std::size_t at = 0;
    while (at < ordered.size() && !(nearestFirst ? distances[at] > d : distances[at] < d)) ++at;
    ordered.insert(ordered.begin() + static_cast<std::ptrdiff_t>(at), c);
    distances.insert(distances.begin() + static_cast<std::ptrdiff_t>(at), d);
  }
  out = std::move(ordered);
}

} // namespace

ZGraphObjectBase* ZTargetCharSelectionRule::GraphObjectOf(const ZPythonObject& value) {
  return ZPyGraphObjectBase::GetGraphObject(value.GetObject());
}

ZResource* ZTargetCharSelectionRule::ResourceOf(const ZPythonObject& value) {
  if (ZGraphObjectBase* object = GraphObjectOf(value)) return object;
  return ZPyMentalityCommandProcessor::GetProcessor(value.GetObject());
}

ZPythonObject ZTargetCharSelectionRule::OneArgument(const ZPythonObject& value) {
  // The tuple makes even a list arrive as the callee's single argument.
  ZPythonObject args;
  ZPythonObject copy = value;
  args.BuildTuple("O", &copy);
  return args;
}

ZPythonObject ZTargetCharSelectionRule::ScriptListOf(const ZGraphObjectList& objects) {
  ZPythonObject list;
  list.NewList(static_cast<int>(objects.size()));
  for (std::size_t i = 0; i < objects.size(); ++i) list.SetListItem(static_cast<int>(i), objects[i]->GetPyObject());
  return list;
}

// Flags of 20, for example, are 4 + 16, so keys 4 and 16 are read from the dict. A false return
// leaves the rule partly filled. Objects and filters are appended, not replaced, so the rule
// should come in fresh.
bool ZTargetCharSelectionRule::SetRule(std::int32_t flags, const ZPythonObject& dict, ZTargetCharSelectionRule& rule) {
  rule.Flags = flags;
  if ((flags & RULE_PARAMETERMAX) &&
      !ReadParameter(dict, RULE_PARAMETERMAX, "Dictionary has no atribute PARAMETERMAX", "PARAMETERMAX param must be a list", rule))
    return false;
  if ((flags & RULE_PARAMETERMIN) &&
      !ReadParameter(dict, RULE_PARAMETERMIN, "Dictionary has no atribute PARAMETERMIN", "PARAMETERMIN param must be a list", rule))
    return false;
  if (flags & RULE_CHAR_FUNCTION) {
    rule.CharFunction = dict.GetDictItem(RULE_CHAR_FUNCTION);
    if (rule.CharFunction.IsNone()) return Fail("Dictionary has no atribute CHAR_FUNCTION");
  }
  if (flags & RULE_AMBIGUITYFUNC) {
    rule.AmbiguityFunction = dict.GetDictItem(RULE_AMBIGUITYFUNC);
    if (rule.AmbiguityFunction.IsNone()) return Fail("Dictionary has no atribute AMBIGUITYFUNC");
  }
  if (flags & RULE_OBJECTS) {
    const ZPythonObject objects = dict.GetDictItem(RULE_OBJECTS);
    if (objects.IsNone()) return Fail("Dictionary has no atribute OBJECTS");
    const int size = objects.ListSize();
    for (int i = 0; i < size; ++i) {
      const ZPythonObject element = objects.GetListItem(i);
      const ZPythonObject first = element.GetListItem(0);
      auto entry = std::make_shared<ZSelectionObject>();
      // An element is either a list of callable and argument or an engine object itself. A
      // callable entry gets its object only when SelectTargets calls it; an element of neither
      // kind is skipped without an error.
      if (first.GetType() == ZPythonObject::TypeCallable) {
        entry->Callable = first;
        entry->Argument = element.GetListItem(1);
      } else if (ZResource* resource = ResourceOf(element)) {
        entry->Object_p = resource;
      } else {
        continue;
      }
      rule.Objects_v.push_back(std::move(entry));
    }
  }
  if (flags & RULE_OBJECTS_FILTER) {
    const ZPythonObject value = dict.GetDictItem(RULE_OBJECTS_FILTER);
    if (value.IsNone()) return Fail("Dictionary has no atribute OBJECTS_FILTER");
    if (value.GetType() != ZPythonObject::TypeList) return Fail("OBJECTS_FILTER param must be a list!");
    ZObjectsFilter filter;
    if (!ReadFilter(value, filter)) return false;
    rule.Filters_v.push_back(filter);
  }
  return true;
}

void ZTargetCharSelectionRule::SelectTargets(const std::vector<ZGraphObjectBase*>& candidates, ZTargetCharSelectionRule& rule,
                                             ZMentalityCommandProcessor* owner, ZGraphObjectList& out, bool alive) {
  // Clearing comes before the flag test, so a rule without flags selects nothing rather than every
  // candidate.
  out.clear();
  if (rule.Flags == 0) return;
  // The working list holds its objects, so scripts run below cannot free them.
  for (ZGraphObjectBase* c : candidates)
    if (c != nullptr) out.emplace_back(c);

  if (rule.Flags & RULE_OBJECTS_FILTER) {
    // Each filter works on what the previous one left, so a candidate must pass all of them.
    for (const ZObjectsFilter& filter : rule.Filters_v) {
      ZGraphObjectList kept;
      for (const ZResourceHold<ZGraphObjectBase>& c : out)
        if (PassesFilter(c.Get(), filter, owner, alive)) kept.push_back(c);
      out = std::move(kept);
    }
    if (out.empty()) return;
  }
  if (rule.Flags & RULE_CHAR_FUNCTION) {
    const ZPythonObject result = rule.CharFunction.Call(OneArgument(ScriptListOf(out)));
    // The script's answer replaces the list as it stands: its order counts, and repeated objects
    // or ones that were not offered are accepted.
    GraphObjectsOf(result, out);
    if (out.empty()) return;
  }
  if (rule.Flags & RULE_PARAMETERMAX) {
    KeepByParameter(rule, out, true);
    if (out.empty()) return;
  }
  // With both parameter bits set, this step sees only the candidates that tied for the largest
  // value.
  if (rule.Flags & RULE_PARAMETERMIN) {
    KeepByParameter(rule, out, false);
    if (out.empty()) return;
  }
  if (rule.Flags & (RULE_FARTHEST_FIRST | RULE_NEAREST_FIRST)) {
    const ZVector3 from = owner != nullptr ? owner->GetPosition() : ZVector3();
    // If both order bits are set, the nearest-first pass runs last and decides the order.
    if (rule.Flags & RULE_FARTHEST_FIRST) OrderByDistance(out, from, false);
    if (rule.Flags & RULE_NEAREST_FIRST) OrderByDistance(out, from, true);
  }
  if ((rule.Flags & RULE_OBJECTS) && !rule.Objects_v.empty()) {
    // The entries are shared with the stored rule, so the new objects stay with it.
    const std::vector<std::shared_ptr<ZSelectionObject>> entries = rule.Objects_v;
    // Every callable runs before any matching starts. A result that is no engine object leaves the
    // entry null, which matches no candidate.
    for (const std::shared_ptr<ZSelectionObject>& entry : entries)
      if (entry->Callable.IsValid()) entry->Object_p = ResourceOf(entry->Callable.Call(OneArgument(entry->Argument)));
    ZGraphObjectList kept;
    // Walking the candidates on the outside keeps their order, and the break stops two entries
    // with the same object from adding it twice.
    for (const ZResourceHold<ZGraphObjectBase>& c : out) {
      for (const std::shared_ptr<ZSelectionObject>& entry : entries) {
        if (entry->Object_p.Get() == static_cast<ZResource*>(c.Get())) {
          kept.push_back(c);
          break;
        }
      }
    }
    out = std::move(kept);
  }
  // The callback runs even for a single candidate. Its result becomes the whole selection, and
  // anything but a graph object leaves the selection empty.
  if ((rule.Flags & RULE_AMBIGUITYFUNC) && !out.empty() && !rule.AmbiguityFunction.IsNone()) {
    const ZPythonObject result = rule.AmbiguityFunction.Call(OneArgument(ScriptListOf(out)));
    out.clear();
    if (ZGraphObjectBase* picked = GraphObjectOf(result)) out.emplace_back(picked);
  }
}
