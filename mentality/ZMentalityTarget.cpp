/*
 * Turns a target record into a script list, reads an object's world position from its matrix, and
 * compares two records. The record methods change nothing, and a null object gives the zero vector
 * as its position.
 */
#include "mentality/ZMentalityTarget.h"

#include "mentality/ZMentalityCommandProcessor.h"
#include "scene/mesh/ZGraphObjectBase.h"

ZPythonObject ZMentalityTarget::ToScriptList() const {
  ZPythonObject point;
  point.BuildList("fff", static_cast<double>(Point.x), static_cast<double>(Point.y), static_cast<double>(Point.z));
  const ZPythonObject graph = GraphObject_p ? GraphObject_p->GetPyObject() : ZPythonObject::PyNone;
  const ZPythonObject unit = MentalityObject_p ? MentalityObject_p->GetPyObject() : ZPythonObject::PyNone;
  ZPythonObject list;
  list.NewList(4);
  list.SetListItem(0, static_cast<int>(Flag));
  list.SetListItem(1, graph);
  list.SetListItem(2, unit);
  list.SetListItem(3, point);
  return list;
}

ZVector3 ZMentalityTarget::WorldPosition(ZGraphObjectBase* object) {
  if (object == nullptr) return ZVector3();
  const ZMatrix4& world = object->GetWorldMatrix();
  return ZVector3(world.m[12], world.m[13], world.m[14]);
}

bool ZMentalityTarget::IsSameAs(const ZMentalityTarget& other) const {
  if (Flag != other.Flag) return false;
  switch (Flag) {
  case MO_TARGET: return MentalityObject_p.Get() == other.MentalityObject_p.Get();
  case GO_TARGET: return GraphObject_p.Get() == other.GraphObject_p.Get();
  // Coordinates are compared exactly, without a tolerance: (1, 2, 3) and (1, 2, 3.001) are
  // different targets.
  case POINT_TARGET: return Point.x == other.Point.x && Point.y == other.Point.y && Point.z == other.Point.z;
  // Two records that aim at nothing are not the same, so a NONE_TARGET record does not even match
  // itself.
  default: return false;
  }
}
