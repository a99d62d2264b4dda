# The door check on a small tree of its own, with one planted source at a time:
# each must fail, naming the planted file and line; the clean tree must pass.
#
# Run as: cmake -DWH_CHECK=<ScriptDoorCheck.cmake> -DWH_WORK=<folder> -DWH_PYTHON_INCLUDE_DIRS=<dirs> -P ScriptDoorCheckPlanted.cmake
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE "${WH_WORK}")
foreach(folder audio core game landscape mentality network platform render scene texturizer)
  file(WRITE "${WH_WORK}/${folder}/CMakeLists.txt" "")
endforeach()
foreach(door core/ZPythonObject.cpp core/ZPyBinding.cpp core/ZPyBinding.h)
  file(WRITE "${WH_WORK}/${door}" "void Door(PyObject* o) { PyObject_Str(o); }\n")
endforeach()
file(WRITE "${WH_WORK}/core/Clean.cpp"
  "// What passes: allowed names, a freed script object, a type's flags read, digits with separators.\n"
  "void Clean(PyObject* o) { Py_INCREF(o); Py_TYPE(o)->tp_free(o); int n = 1'000'000; char c = 'x'; (void)n; (void)c; }\n"
  "bool Ready(PyTypeObject* t) { return PyType_HasFeature(t, Py_TPFLAGS_READY); }\n")

function(run_check out)
  execute_process(COMMAND ${CMAKE_COMMAND} -DWH_SOURCE_DIR=${WH_WORK} "-DWH_PYTHON_INCLUDE_DIRS=${WH_PYTHON_INCLUDE_DIRS}"
                          -DWH_MIN_SOURCES=4 -P ${WH_CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out} "${result}:${output}" PARENT_SCOPE)
endfunction()

run_check(clean)
if(NOT clean MATCHES "^0:")
  message(FATAL_ERROR "the clean tree fails the check:\n${clean}")
endif()

# Plants the text as the named file, runs the check, and puts the tree back;
# the report must hold the expected fault.
function(plant name text expected)
  set(kept "")
  if(EXISTS "${WH_WORK}/${name}")
    file(READ "${WH_WORK}/${name}" kept)
  endif()
  file(WRITE "${WH_WORK}/${name}" "${text}")
  run_check(report)
  if(kept STREQUAL "")
    file(REMOVE "${WH_WORK}/${name}")
  else()
    file(WRITE "${WH_WORK}/${name}" "${kept}")
  endif()
  string(FIND "${report}" "${expected}" at)
  if(report MATCHES "^0:" OR at LESS 0)
    message(FATAL_ERROR "the planted ${name} was not reported as '${expected}':\n${report}")
  endif()
endfunction()

plant(core/SlotCallInParentheses.cpp "\nvoid F(PyObject* o) { (*o->ob_type->tp_repr)(o); }\n" "core/SlotCallInParentheses.cpp:2: tp_repr")
plant(core/SlotInVariable.cpp "\nvoid F(PyObject* o) {\n  reprfunc f = Py_TYPE(o)->tp_repr;\n  f(o);\n}\n" "core/SlotInVariable.cpp:3: tp_repr")
plant(core/SubTableSlot.cpp "\nvoid F(PyObject* o) { Py_TYPE(o)->tp_as_number->nb_index(o); }\n" "core/SubTableSlot.cpp:2: nb_index")
plant(core/RowFunction.cpp "\nvoid F(PyMethodDef* row, PyObject* s) { row->ml_meth(s, nullptr); }\n" "core/RowFunction.cpp:2: ml_meth")
plant(core/DigitSeparator.cpp "\nint n = 1'000; void F(PyObject* o) { PyObject_Repr(o); }\nchar c = 'x';\n" "core/DigitSeparator.cpp:2: PyObject_Repr")
plant(core/Header.hpp "\ninline void F(PyObject* o) { PyObject_Repr(o); }\n" "core/Header.hpp:2: PyObject_Repr")
plant(core/Inline.inl "\ninline void F(PyObject* o) { PyObject_Repr(o); }\n" "core/Inline.inl:2: PyObject_Repr")
plant(core/Unit.cc "\nvoid F(PyObject* o) { PyObject_Repr(o); }\n" "core/Unit.cc:2: PyObject_Repr")
plant(core/Module.ixx "\nexport void F(PyObject* o) { PyObject_Repr(o); }\n" "core/Module.ixx: a file the check does not read")
plant(core/ZPyBinding.cpp "\nvoid Door() { PyErr_Print(); }\n" "core/ZPyBinding.cpp:2: PyErr_Print")
plant(core/Exit.cpp "\nvoid F() { Py_Exit(3); }\n" "core/Exit.cpp:2: Py_Exit")
