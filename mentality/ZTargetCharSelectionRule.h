// A target-character selection rule: narrows candidate graph objects down to
// those a unit should pick, by filters on sides and object types, script
// callbacks, a character attribute's largest or smallest value, distance
// orders and a fixed set of objects, in that order. Its flag word and dict come
// from the scripts; SetRule reports a malformed one in an error box.
//
// Rules are values. The OBJECTS entries are shared between copies, so a rule
// copied for a selection run updates the entries of the rule it was copied
// from, and an entry's counted reference goes with the last rule that has it.
#pragma once

#include "core/ZPythonObject.h"
#include "core/ZString.h"
#include "mentality/ZObjectsFilter.h"
#include "mentality/ZResourceHold.h"

#include <cstdint>
#include <memory>
#include <vector>

class ZGraphObjectBase;
class ZMentalityCommandProcessor;
class ZResource;

enum : std::int32_t {
  RULE_FARTHEST_FIRST = 1,
  RULE_NEAREST_FIRST = 2,
  RULE_PARAMETERMAX = 4,
  RULE_PARAMETERMIN = 8,
  RULE_CHAR_FUNCTION = 16,
  RULE_OBJECTS = 32,
  RULE_AMBIGUITYFUNC = 64,
  RULE_OBJECTS_FILTER = 128,
};

// One OBJECTS entry: an object (counted), or a callable with its argument whose
// result becomes the object at every selection.
struct ZSelectionObject {
  ZResourceHold<ZResource> Object_p;
  ZPythonObject Callable;
  ZPythonObject Argument;
};

using ZGraphObjectList = std::vector<ZResourceHold<ZGraphObjectBase>>; // a selection; holds its objects while it lives

class ZTargetCharSelectionRule {
public:
  static bool SetRule(std::int32_t flags, const ZPythonObject& dict, ZTargetCharSelectionRule& rule); // fills the rule; false (after an error box or, for a filter's dict, silently) on the first missing or malformed value
  static void SelectTargets(const std::vector<ZGraphObjectBase*>& candidates, ZTargetCharSelectionRule& rule,
                            ZMentalityCommandProcessor* owner, ZGraphObjectList& out, bool alive); // the selection, in order

  // Script values that stand for engine objects: only the engine's own script
  // types count; anything else is no engine object.
  static ZGraphObjectBase* GraphObjectOf(const ZPythonObject& value); // the graph object of a graph-object script object, else null
  static ZResource* ResourceOf(const ZPythonObject& value);           // the resource of a graph-object or processor script object, else null
  static ZPythonObject ScriptListOf(const ZGraphObjectList& objects); // the objects' script objects as a list
  static ZPythonObject OneArgument(const ZPythonObject& value);       // the argument tuple of a one-argument script call

  std::int32_t Flags = 0;
  ZString ParameterName;
  ZString ParameterArgument;
  ZPythonObject CharFunction;
  ZPythonObject AmbiguityFunction;
  std::vector<std::shared_ptr<ZSelectionObject>> Objects_v;
  std::vector<ZObjectsFilter> Filters_v;
  ZPythonObject Callable; // what a behaviour state calls with the selection; None for the plain rule
};
