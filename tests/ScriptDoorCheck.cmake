# The engine enters the interpreter only through the door: the script-value holder
# (core/ZPythonObject.cpp) and the binding trampolines (core/ZPyBinding.*), each
# entry a walk of its own. Any other source that calls what can run script code
# (a call, an attribute, an item or a key's __hash__/__eq__, an import, code run
# by name, a conversion that may call __index__/__float__, printing an error, the
# release of a reference, which may run __del__) is a fault found here.
# Run as: cmake -DWH_SOURCE_DIR=<tree> -P ScriptDoorCheck.cmake
set(folders audio core game landscape mentality network platform render scene texturizer)
set(door core/ZPythonObject.cpp core/ZPyBinding.cpp core/ZPyBinding.h)
set(entries
  "PyObject_(Call|GetAttr|SetAttr|DelAttr|GetItem|SetItem|DelItem|Hash|RichCompare|Str|Repr|ASCII|Bytes|Format|Dir|IsTrue|Not|Length|Size|Print|GetIter|Vectorcall)"
  "PyImport_(Import|AddModule|ReloadModule|ExecCode)"
  "PyDict_(GetItem|SetItem|DelItem|Contains|SetDefault|Merge|Update|Clear|Pop)"
  "PySet_(Add|Contains|Discard)"
  "PySys_SetObject"
  "PyErr_(Print|Display|NormalizeException|Restore|SetObject)"
  "PySequence_|PyMapping_|PyNumber_|PyIter_|PyRun_|PyEval_Eval|PyFile_Write|PyArg_|Py_BuildValue"
  "PyLong_As|PyFloat_AsDouble|PyIndex_Check"
  "PyList_(SetItem|SetSlice|Sort|Append|Insert)|PyTuple_SetItem|PyGC_Collect"
  "Py_X?DECREF|Py_CLEAR|Py_SETREF|Py_XSETREF|Py_DecRef")
list(JOIN entries "|" pattern)
set(faults "")
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE sources "${WH_SOURCE_DIR}/${folder}/*.h" "${WH_SOURCE_DIR}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH name "${WH_SOURCE_DIR}" "${source}")
    list(FIND door ${name} inside)
    if(inside GREATER_EQUAL 0)
      continue()
    endif()
    file(STRINGS "${source}" lines REGEX "${pattern}")
    foreach(line IN LISTS lines)
      string(STRIP "${line}" line)
      string(APPEND faults "  ${name}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "entries into the interpreter outside the door:\n${faults}")
endif()
