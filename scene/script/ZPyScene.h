// The script type "Scene": the scripts' handle on a scene. "Scene_CreateNew" makes
// an unbound Scene script object; CreateInnerData binds a new scene to it (the
// scene owns one reference of its script object) and DeleteInnerData deletes it.
// Its 35 methods fill the scene with units, billboards and objects, query its
// nodes map, pick and select, and set its shading; every method answers the int 0
// for an unbound object or arguments of the wrong form or type.
#pragma once

struct _object;
typedef struct _object PyObject;
struct PyMethodDef;

class ZGraphObjectBase;
class ZUnitPart;
class ZScene;

class ZPyScene {
public:
  static void InitModule();                              // adds "Scene_CreateNew" to "gamemodule"
  static PyObject* CreateNew(PyObject* self, PyObject* args); // Scene_CreateNew: a new unbound script object
  static PyObject* NewBound(ZScene* scene);              // a new script object bound to the scene, or null
  static void Unbind(PyObject* object, ZScene* scene);   // a Scene script object bound to the scene no longer reaches it
  static PyObject* GetAttr(PyObject* self, char* name);  // own table only; AttributeError when no row matches
  static void Dealloc(PyObject* self);                   // a still bound scene forgets the object, then it is freed
  static ZScene* GetScene(PyObject* object);             // the scene bound to a Scene script object, null for anything else
  static PyMethodDef* GetMethods();                      // the type's table, in table order
  using UnitMaker = ZUnitPart* (*)(ZGraphObjectBase* object); // a new unit (one reference) bound to the object, or unbound for null
  static void SetUnitMaker(UnitMaker maker);             // installed by the unit script types (null: MakeMentalObject gives 0)

  // Life.
  static PyObject* Py_CreateInnerData(PyObject* self, PyObject* args); // binds a new scene; an earlier one is unbound, and deleted unless it is the current scene; 1
  static PyObject* Py_DeleteInnerData(PyObject* self, PyObject* args); // deletes the scene and unbinds; 1
  static PyObject* Py_SetName(PyObject* self, PyObject* args);         // "s"; 1
  static PyObject* Py_KillObjects(PyObject* self, PyObject* args);     // the script's Dest, billboards and units let go; 1
  static PyObject* Py_GetZDomainObject(PyObject* self, PyObject* args); // the map module's Initialize result, None without one
  static PyObject* Py_GetCamera(PyObject* self, PyObject* args);       // the camera's script object
  // Objects.
  static PyObject* Py_AddBillboard(PyObject* self, PyObject* args);    // "O" Billboard: into the sorted billboard list; 1
  static PyObject* Py_RemoveBillboard(PyObject* self, PyObject* args); // "O" Billboard: out of it; 1
  static PyObject* Py_AddMentalObject(PyObject* self, PyObject* args); // "O" unit: listed and placed at layer 0; 1
  static PyObject* Py_RemoveMentalObject(PyObject* self, PyObject* args); // "O" unit or None: shut down and released; 1
  static PyObject* Py_MakeMentalObject(PyObject* self, PyObject* args); // "O" graph object or 0: a new listed unit; its MentalityGameObject script object
  static PyObject* Py_AddGraphObjectBase(PyObject* self, PyObject* args);    // "O" graph object: into the landscape's plain list; 0 without landscape
  static PyObject* Py_RemoveGraphObjectBase(PyObject* self, PyObject* args); // "O" graph object (not None): out of it; 1
  static PyObject* Py_RemoveGraphObject(PyObject* self, PyObject* args);     // "O" graph object (not None): off the terrain and out of the scene; 1
  static PyObject* Py_InsertGraphObject(PyObject* self, PyObject* args);     // "Oi" graph object, layer 0 to 9: filed in the landscape; 1
  static PyObject* Py_PlaceObject(PyObject* self, PyObject* args);           // "Offfi" or "Offf" (flag 1): the unit at the nearest free position; 1
  static PyObject* Py_GatherMeshInCircle(PyObject* self, PyObject* args);    // "fff": the terrain patch's script object (which owns it); 0 without one
  // The nodes map.
  static PyObject* Py_GetInterpolatedHeightInPos(PyObject* self, PyObject* args); // "ff": weighted ground height; 0.0 without map
  static PyObject* Py_GetIHeightInPosCamera(PyObject* self, PyObject* args);      // "ff": weighted camera height; 0.0 without map
  static PyObject* Py_GetHeightInPos(PyObject* self, PyObject* args);             // "ff": the height of cell (int x, int z); 0.0 without map
  static PyObject* Py_GetHeightInPosExact(PyObject* self, PyObject* args);        // "ff": the cell's height averaged with a neighbour; 0.0 without map
  static PyObject* Py_CreateNodesMap(PyObject* self, PyObject* args);             // "f" cell size: built anew; 0 without terrain
  static PyObject* Py_SaveNodesMap(PyObject* self, PyObject* args);               // "s" path: written; 0 without map or when it cannot be written
  // Picking and selection.
  static PyObject* Py_GetLandIntersection(PyObject* self, PyObject* args);   // "ii": [object, [x, y, z]], or 0
  static PyObject* Py_PickObjectsInCircle(PyObject* self, PyObject* args);   // "fff": the objects whose spheres meet the circle
  static PyObject* Py_PickObject(PyObject* self, PyObject* args);            // "ii": GM_PICKED for a unit under the point; 1
  static PyObject* Py_PickObjectIntersection(PyObject* self, PyObject* args); // "ii": [object, [x, y, z], passability] or None
  static PyObject* Py_SetPickFilter(PyObject* self, PyObject* args);         // "iO", or one tuple (flags, dict); 1
  static PyObject* Py_GetPickFilter(PyObject* self, PyObject* args);         // (flags, dict of the set bits' values)
  static PyObject* Py_GetObjects(PyObject* self, PyObject* args);            // "OiO" unit, flags, dict: the rule's units, None for a bad rule
  static PyObject* Py_SelectObjects(PyObject* self, PyObject* args);         // "iiii": the units shown in the rectangle; 1 without landscape
  static PyObject* Py_GetMentalityObjects(PyObject* self, PyObject* args);   // "i" mask: the listed units whose type shares a bit
  // Shading.
  static PyObject* Py_SetSunDirection(PyObject* self, PyObject* args); // "fff": normalised; 0 (unchanged) for a zero or non-finite vector
  static PyObject* Py_SetShadowColor(PyObject* self, PyObject* args);  // "fff": each channel's value x 255, low 8 bits; 1
  static PyObject* Py_EnableFogOfWar(PyObject* self, PyObject* args);  // "i": the scene's fog-of-war byte; 1
};
