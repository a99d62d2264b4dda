// The script type "Billboard": the scripts' handle on a screen panel. Made
// unbound by "Billboard_CreateNew"; CreateInnerData makes a new billboard owned
// by the script object (one reference), which the billboard keeps as its script
// object without owning it. Lookup finds only the Billboard methods. Every
// method answers the int 0 while the object is unbound or its arguments do not
// unpack (SetColor answers 1 then); a material or font argument must be a
// Material or Font script object. Packed colours may be given as unsigned
// 32-bit values or as their signed equivalents.
#pragma once

struct _object;
typedef struct _object PyObject;

class ZBillboard;

class ZPyBillboard {
public:
  static void InitModule();                             // adds "Billboard_CreateNew" to "gamemodule" (ZGameModuleSlot_Billboard)
  static PyObject* CreateNew(PyObject* self, PyObject* args); // Billboard_CreateNew: a new unbound script object
  static PyObject* NewBound(ZBillboard* billboard);     // a new script object bound to the billboard (one reference added), or null
  static PyObject* GetAttr(PyObject* self, char* name); // own table only; AttributeError when no row matches
  static void Dealloc(PyObject* self);                  // the billboard forgets it and loses the script object's reference
  static ZBillboard* GetBillboard(PyObject* object);    // the billboard of a bound Billboard script object, null for anything else

  static PyObject* Py_CreateInnerData(PyObject* self, PyObject* args);   // a new billboard bound (an earlier one let go); 1
  static PyObject* Py_Set(PyObject* self, PyObject* args);               // "ffiff" x, y, layer, width, height
  static PyObject* Py_SetMaterial(PyObject* self, PyObject* args);       // "O" Material (unbound: no material)
  static PyObject* Py_SetColor(PyObject* self, PyObject* args);          // "ffff"; 1 even when they do not unpack
  static PyObject* Py_Rotate(PyObject* self, PyObject* args);            // "f" radians about the centre
  static PyObject* Py_RotateAroundPt(PyObject* self, PyObject* args);    // "fff" dx, dy, radians
  static PyObject* Py_SetVisible(PyObject* self, PyObject* args);        // "i"
  static PyObject* Py_GetVisible(PyObject* self, PyObject* args);        // 1 or 0
  static PyObject* Py_SetFont(PyObject* self, PyObject* args);           // "Oi" Font, unused int
  static PyObject* Py_SetTextColor(PyObject* self, PyObject* args);      // "ffff"
  static PyObject* Py_SetText(PyObject* self, PyObject* args);           // "s", '|' breaks lines
  static PyObject* Py_SetTextAlignment(PyObject* self, PyObject* args);  // "i" 0 left, 1 centre, 2 right, 3 justified
  static PyObject* Py_SetRenderFunc(PyObject* self, PyObject* args);     // "O" callable, or None
  static PyObject* Py_SetTextLeading(PyObject* self, PyObject* args);    // "i"
  static PyObject* Py_SetTextRowSpacing(PyObject* self, PyObject* args); // "i"
  static PyObject* Py_GetTextHeight(PyObject* self, PyObject* args);     // the line count
  static PyObject* Py_Scroll(PyObject* self, PyObject* args);            // "i" lines
  static PyObject* Py_GetTextWidth(PyObject* self, PyObject* args);      // first line's width, -1 without a font
  static PyObject* Py_GetFontSize(PyObject* self, PyObject* args);       // line height, -1 without a font
  static PyObject* Py_SetTextOffset(PyObject* self, PyObject* args);     // "ff"
  static PyObject* Py_CheckRefInPoint(PyObject* self, PyObject* args);   // "ii": reference id or -1
  static PyObject* Py_HighlightRef(PyObject* self, PyObject* args);      // "ii" id, packed colour
  static PyObject* Py_EnableRef(PyObject* self, PyObject* args);         // "iii" id (-1 all), enable, packed colour
  static PyObject* Py_GetTextScrollParam(PyObject* self, PyObject* args); // [top index, visible lines, line count]
  static PyObject* Py_SetTextTopIndex(PyObject* self, PyObject* args);   // "i"
};
