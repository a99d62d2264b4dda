// Something attached to a skeleton's root bone that deforms the mesh owning the
// skeleton. A bone keeps its modifiers in a singly linked list (front
// insertion); a modifier is in at most one list and is owned by its bone.
#pragma once

class ZBone;

class ZGraphObjectModifier {
public:
  ZGraphObjectModifier() = default;
  ZGraphObjectModifier(const ZGraphObjectModifier&) = delete;
  ZGraphObjectModifier& operator=(const ZGraphObjectModifier&) = delete;

  virtual void SetOwner(ZBone* bone) { Owner_p = bone; }   // the bone it is attached to
  virtual bool IsEnabled() const = 0;                        // nothing calls it
  virtual void Apply() = 0;                                  // deforms the owner's mesh
  virtual ZGraphObjectModifier* Clone(ZBone* bone) = 0;      // a new, unattached modifier of the same kind
  virtual ~ZGraphObjectModifier() = default;

  ZBone* GetOwner() const { return Owner_p; }
  ZGraphObjectModifier* GetNext() const { return Next_p; }

  ZBone* Owner_p = nullptr;
  ZGraphObjectModifier* Next_p = nullptr;
};
