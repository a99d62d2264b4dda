// The script type "Bone": the script object of one bone of a skeleton. The
// bone's GetPyObject hands out one bound to it (GraphObjectBase's
// GetBoneByName and GetBonesArray hand these out); CreateInnerData binds a new
// plain bone. Other names are looked up as those of every graph object.
#pragma once

struct _object;
typedef struct _object PyObject;

class ZBone;

class ZPyBone {
public:
  static PyObject* NewBound(ZBone* bone);               // a new script object holding one reference of the bone, or null
  static PyObject* GetAttr(PyObject* self, char* name); // own table, then the GraphObjectBase lookup
  static void Dealloc(PyObject* self);                  // the bone forgets it and loses the script object's reference
};
