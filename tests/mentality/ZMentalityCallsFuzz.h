// What the mentality-calls fuzz target and the tests that write its seeds
// agree on: the methods a seed's first byte picks, listed from one bound
// object of each of the four script types (BehaviourState,
// MentalityCommandProcessor, MentalityGroupObject, MentalityGameObject), each
// type's method list in its order; and how many argument values follow.
#pragma once

#include "core/ZPythonObject.h"

#include <cstddef>
#include <string>
#include <vector>

namespace ZMentalityCallsFuzz {

constexpr std::size_t MaxArguments = 6;
constexpr int Kinds = 4;

struct Method {
  int Kind; // index into the four types
  std::string Name;
};

// The methods of the objects of a list holding one bound object of each type,
// in type order; the group and unit types are followed by the processor
// type's methods, which their lookup reaches through its chain.
inline std::vector<Method> ListMethods(const ZPythonObject& objects) {
  std::vector<Method> methods;
  const auto add = [&](int kind, int from) {
    const ZPythonObject names = objects.GetListItem(from).GetAttr("__methods__");
    for (int i = 0; i < names.ListSize(); ++i) {
      const ZPythonObject name = names.GetListItem(i);
      if (name.AsString() != nullptr) methods.push_back(Method{kind, name.AsString()});
    }
  };
  for (int kind = 0; kind < Kinds; ++kind) {
    add(kind, kind);
    if (kind >= 2) add(kind, 1);
  }
  return methods;
}

// The first byte of a seed calling that method; -1 when it is not listed.
inline int MethodByte(const std::vector<Method>& methods, int kind, const char* name) {
  for (std::size_t i = 0; i < methods.size() && i < 256; ++i)
    if (methods[i].Kind == kind && methods[i].Name == name) return static_cast<int>(i);
  return -1;
}

} // namespace ZMentalityCallsFuzz
