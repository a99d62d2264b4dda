// A group of units: a command processor of its own (states, reactions, target,
// character) whose members are other processors, normally unit bodies. A
// reaction with the flag 0x10000 hands the event on to every member's queue;
// the group's position is its first member's and its vision the union of its
// members' vision, which never shrinks while the group lives.
//
// References: every member is held by the group and holds the group through its
// parent link; the group's own script holder keeps its script object, which
// holds the group, a cycle that Shutdown breaks. A group made by a script
// belongs to its script object and its holder keeps no count.
//
// The scene lists a group for the command step without a reference: a group
// that goes empties its entry, and a scene that goes clears the group's scene.
#pragma once

#include "mentality/ZMentalityCommandProcessor.h"

#include <vector>

class ZMentalityGroupObject : public ZMentalityCommandProcessor {
public:
  ZMentalityGroupObject();
  ZMentalityGroupObject(const ZMentalityGroupObject&) = delete;
  ZMentalityGroupObject& operator=(const ZMentalityGroupObject&) = delete;

  ZPythonObject GetPyObject() override;   // the MentalityGroupObject script object, made on first request and kept
  ~ZMentalityGroupObject() override;      // members released, the processor's shutdown, its scene entry emptied
  void ProcessReaction(ZMentalityEvent& event, const ZEventReaction& reaction) override; // forwards (0x10000), then the processor's reaction
  ZVector3 GetPosition() override;        // the first member's; the zero vector without members
  void UpdateVision() override;           // the members' sets merged into the group's, then the current state's vision step
  void Shutdown() override;               // the processor's, then the own script holder emptied
  void RemoveChild(ZMentalityCommandProcessor* child) override; // the member let go; an empty group shuts down (nested deep in other groups' shutdowns: when the outermost ends)

  bool AttachObject(ZMentalityCommandProcessor* member); // appended with a count, its parent link moved here; a member already listed: nothing; false for this group or a group that holds it
  bool Holds(const ZMentalityCommandProcessor* processor) const; // the processor is a member of this group or of a group among its members, at any depth
  int GetChildsCount() const { return static_cast<int>(Children_vp.size()); }
  ZMentalityCommandProcessor* GetChild(int index) const; // null outside the member list

  void ScriptObjectGone(PyObject* object); // the script object is being freed: the holder forgets it
  void AdoptScriptObject(PyObject* object); // a script-made group: its script object owns it, the holder keeps no count

  ZPythonObject ScriptObject;                          // the group's own script object (None until requested)
  std::vector<ZMentalityCommandProcessor*> Children_vp; // the members in joining order, one reference each

private:
  PyObject* OwningScript_p = nullptr; // a script-made group's script object, held without a count
};
