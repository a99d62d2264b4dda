# The engine enters the interpreter only through the door: the script-value holder
# (core/ZPythonObject.cpp) and the binding trampolines (core/ZPyBinding.*), each
# entry a walk of its own. Outside the door, code may use only the interpreter
# names listed below, each of which runs no script code whatever the scripts did
# before: a type, a constant, a type check, a read of a field, a reference added,
# an int or float made. Anything else the interpreter offers can run script code
# somewhere (a call, an attribute, an item or a key's __hash__/__eq__, an
# instance check's __instancecheck__, an import, a conversion's __index__/
# __float__/__fspath__, an error set or cleared, which lets go of the one before
# it, a write to sys.stderr, a new container, which may start a collection and
# its callbacks, the release of a reference, which may run __del__, the start
# and the end of the interpreter) or lets another thread run (the interpreter
# lock let go or taken), and is a fault found here, named with its file and line.
#
# The interpreter's names are those its own headers declare (every _?Py* word in
# them); the engine's own Py_* names (its script functions, its holders) are not
# among them and are no concern here. A type's slots and a method row's function
# are the interpreter's code (or a binding's) as well, however they are reached:
# a call through the slot, a slot pointer kept in a variable, a sub-table's slot.
# So every slot word of the interpreter's headers (tp_*, nb_*, sq_*, mp_*, bf_*,
# am_* and ml_meth) is a fault outside the door, but tp_free, which hands back
# the memory of a script object being deallocated. The interpreter's own print
# of an error and its exits (PyErr_Print*, Py_Exit, the PyRun_Simple*,
# PyRun_AnyFile* and PyRun_Interactive* runs that print with it) end the process
# on a SystemExit: the door prints errors itself, so these are faults anywhere,
# the door included.
#
# Comments, string and character literals and #include lines are read past
# (digit separators first, so that 1'000 opens no character literal). A name
# pasted together by the preprocessor is not seen; the engine pastes only its
# own names (Py_##name). Every C or C++ source of the folders is read; any other
# file there but the build's lists and notes fails the check, unread.
#
# Run as: cmake -DWH_SOURCE_DIR=<tree> -DWH_PYTHON_INCLUDE_DIRS=<dirs> -P ScriptDoorCheck.cmake
cmake_minimum_required(VERSION 3.20)
set(folders audio core game landscape mentality network platform render scene texturizer)
set(door core/ZPythonObject.cpp core/ZPyBinding.cpp core/ZPyBinding.h)

set(allowed
  # Types and declarations: they exist at compile time only.
  PyObject PyVarObject PyTypeObject PyMethodDef PyCFunction Py_ssize_t Py_hash_t
  PyObject_HEAD PyObject_HEAD_INIT PyVarObject_HEAD_INIT
  # The start-up settings: C structures filled and freed by C code alone. Starting
  # the interpreter with them (Py_InitializeFromConfig) runs its imports and is
  # the door's.
  PyConfig PyStatus PyConfig_InitIsolatedConfig PyConfig_Clear PyStatus_Exception
  # The interpreter's singletons, by address.
  Py_None Py_True Py_False Py_NotImplemented
  # Reads of an object's header and of the interpreter's state. PyCallable_Check
  # reads the type's call slot; PyObject_TypeCheck and PyType_IsSubtype walk the
  # type's MRO tuple (unlike PyObject_IsInstance, which runs __instancecheck__);
  # PyErr_ExceptionMatches compares exception classes the same way; the module
  # dict is sys.modules itself, borrowed, with nothing looked up in it.
  Py_TYPE Py_REFCNT Py_IS_TYPE Py_IsNone Py_IsInitialized PyErr_Occurred
  PyErr_ExceptionMatches PyErr_GivenExceptionMatches PyImport_GetModuleDict
  # Type checks: flags and pointers of the object's type.
  PyLong_Check PyLong_CheckExact PyFloat_Check PyFloat_CheckExact PyBool_Check
  PyUnicode_Check PyUnicode_CheckExact PyBytes_Check PyBytes_CheckExact
  PyTuple_Check PyTuple_CheckExact PyList_Check PyList_CheckExact PyDict_Check
  PyDict_CheckExact PyModule_Check PyType_Check PyCallable_Check
  PyObject_TypeCheck PyType_IsSubtype PyType_HasFeature
  PyExceptionInstance_Check PyExceptionClass_Check
  # Sizes and contents of values of the exact built-in types, read in place
  # (items borrowed: a reference is taken before anything that can run script
  # code).
  PyTuple_GET_SIZE PyTuple_GET_ITEM PyList_GET_SIZE PyList_GET_ITEM
  PyUnicode_GET_LENGTH PyUnicode_KIND PyUnicode_1BYTE_KIND PyUnicode_DATA
  PyUnicode_1BYTE_DATA PyBytes_AS_STRING PyBytes_GET_SIZE PyFloat_AS_DOUBLE
  # A reference added (releasing one is the door's: it may run __del__).
  Py_INCREF Py_XINCREF Py_NewRef Py_XNewRef Py_RETURN_NONE Py_RETURN_TRUE
  Py_RETURN_FALSE Py_RETURN_NOTIMPLEMENTED
  # New ints, floats, bools and bytes: the collector does not track them, so
  # making one starts no collection, and nothing else runs. (Only memory running
  # out raises, a MemoryError from the interpreter's own spare ones.) A new str
  # is no such value: decoding may raise UnicodeDecodeError, an object the
  # collector tracks.
  PyLong_FromLong PyLong_FromUnsignedLong PyLong_FromLongLong
  PyLong_FromUnsignedLongLong PyLong_FromSsize_t PyLong_FromSize_t
  PyFloat_FromDouble PyBool_FromLong PyBytes_FromStringAndSize
  # The stem of the engine's own names pasted by the preprocessor (Py_##name).
  Py_)
# Families allowed by their pattern: the exception classes (global pointers to
# the interpreter's own types) and the type flags (constants).
set(allowed_patterns "^PyExc_[A-Za-z]+$" "^Py_TPFLAGS_[A-Z_]+$")
# Named in the report: these let the interpreter lock go or take it, so another
# thread's script code runs in the middle of the engine's own work.
set(thread_pattern "^(Py_(BEGIN|END)_ALLOW_THREADS|Py_(UN)?BLOCK_THREADS|PyGILState_|PyEval_(Save|Restore|Acquire|Release)(Thread|Lock)|PyThreadState_)")

# Comments, literals and #include lines, read past (a string may hold escaped quotes).
set(strip "\"[^\"\\\n]*(\\\\.[^\"\\\n]*)*\"|'[^'\\\n]*(\\\\.[^'\\\n]*)*'|//[^\n]*|/\\*([^*]|\\*+[^*/])*\\*+/|#[ \t]*include[^\n]*")
set(words "[A-Za-z0-9_]*Py[A-Za-z0-9_]*")
set(slot_words "(tp|nb|sq|mp|bf|am)_[a-z_]+|ml_meth")
set(exits_pattern "^(PyErr_Print|Py_Exit$|PyRun_Simple|PyRun_AnyFile|PyRun_Interactive)")
set(read_endings h hh hpp hxx h++ inl inc ipp tpp c cc cpp cxx c++)
set(unread_endings txt md)
# Digit separators (1'000, 0xFF'FF) are taken out before literals are stripped.
function(door_code text out)
  set(result " ${text}")
  set(before "")
  while(NOT before STREQUAL result)
    set(before "${result}")
    string(REGEX REPLACE "([^A-Za-z0-9_.'][0-9][0-9A-Za-z_.]*)'([0-9A-Za-z_])" "\\1\\2" result "${result}")
  endwhile()
  string(REGEX REPLACE "${strip}" " " result "${result}")
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# The interpreter's names, as its headers spell them.
set(headers "")
foreach(dir IN LISTS WH_PYTHON_INCLUDE_DIRS)
  file(GLOB_RECURSE found "${dir}/*.h")
  list(APPEND headers ${found})
endforeach()
set(known 0)
foreach(header IN LISTS headers)
  file(READ "${header}" text)
  string(REGEX MATCHALL "_?Py[A-Za-z0-9_]*" names "${text}")
  foreach(n IN LISTS names)
    set(capi_${n} 1)
  endforeach()
  string(REGEX MATCHALL "${slot_words}" slots "${text}")
  foreach(n IN LISTS slots)
    set(slot_${n} 1)
  endforeach()
  if(capi_Py_IsInitialized AND capi_PyObject_Call)
    set(known 1)
  endif()
endforeach()
if(NOT known OR NOT slot_tp_repr OR NOT slot_nb_index OR NOT slot_ml_meth)
  message(FATAL_ERROR "the interpreter's headers were not found in '${WH_PYTHON_INCLUDE_DIRS}'")
endif()
foreach(n IN LISTS allowed)
  set(allow_${n} 1)
endforeach()

# True (in the variable out) when the word is an interpreter name that code
# outside the door may not use.
macro(door_forbidden word out)
  set(${out} 0)
  if(capi_${word} AND NOT allow_${word})
    set(${out} 1)
    foreach(p IN LISTS allowed_patterns)
      if("${word}" MATCHES "${p}")
        set(${out} 0)
      endif()
    endforeach()
  endif()
endmacro()

macro(door_reason word out)
  if("${word}" MATCHES "${thread_pattern}")
    set(${out} "lets the interpreter lock go or takes it")
  elseif("${word}" MATCHES "${exits_pattern}")
    set(${out} "the interpreter's print of an error, which ends the process on a SystemExit")
  elseif("${word}" MATCHES "^(${slot_words})$")
    set(${out} "a type slot or a method row's function")
  else()
    set(${out} "may run script code")
  endif()
endmacro()

# The forbidden words of one file's code (literals and comments stripped).
function(door_faults code inDoor out)
  set(result "")
  string(REGEX MATCHALL "${words}" found "${code}")
  foreach(w IN LISTS found)
    if("${w}" MATCHES "${exits_pattern}" AND capi_${w})
      list(APPEND result "${w}")
    elseif(NOT inDoor)
      door_forbidden("${w}" forbidden)
      if(forbidden)
        list(APPEND result "${w}")
      endif()
    endif()
  endforeach()
  if(NOT inDoor)
    string(REGEX MATCHALL "[A-Za-z0-9_]*(${slot_words})" slotsFound "${code}")
    foreach(w IN LISTS slotsFound)
      if(slot_${w} AND NOT w STREQUAL "tp_free")
        list(APPEND result "${w}")
      endif()
    endforeach()
  endif()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

set(faults "")
set(files 0)
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE entries "${WH_SOURCE_DIR}/${folder}/*")
  foreach(source IN LISTS entries)
    file(RELATIVE_PATH name "${WH_SOURCE_DIR}" "${source}")
    string(REGEX MATCH "[^./]+$" ending "${name}")
    string(TOLOWER "${ending}" ending)
    if(NOT name MATCHES "\\." OR NOT ending IN_LIST read_endings)
      if(NOT ending IN_LIST unread_endings OR NOT name MATCHES "\\.")
        string(APPEND faults "  ${name}: a file the check does not read (a source it cannot tell apart)\n")
      endif()
      continue()
    endif()
    math(EXPR files "${files} + 1")
    set(inDoor 0)
    if(name IN_LIST door)
      set(inDoor 1)
    endif()
    file(READ "${source}" content)
    string(FIND "${content}" "Py" py)
    string(REGEX MATCH "${slot_words}" slot "${content}")
    if(py LESS 0 AND NOT slot)
      continue()
    endif()
    # The quick pass over the whole file; only a file with a fault is read again
    # line by line, for the line numbers.
    door_code("${content}" code)
    door_faults("${code}" ${inDoor} bad)
    if(NOT bad)
      continue()
    endif()
    list(REMOVE_DUPLICATES bad)
    # Line by line (list separators and brackets, which would join lines of the
    # list, are taken out first; they are no part of a name).
    string(REPLACE ";" " " lines "${content}")
    string(REPLACE "[" "(" lines "${lines}")
    string(REPLACE "]" ")" lines "${lines}")
    string(REPLACE "\n" ";" lines "${lines}")
    set(number 0)
    set(reported "")
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      door_code("${line}" lineCode)
      door_faults("${lineCode}" ${inDoor} lineWords)
      foreach(w IN LISTS lineWords)
        if(w IN_LIST bad)
          door_reason("${w}" reason)
          string(APPEND faults "  ${name}:${number}: ${w} (${reason})\n")
          list(APPEND reported "${w}")
        endif()
      endforeach()
    endforeach()
    foreach(w IN LISTS bad)
      if(NOT w IN_LIST reported)
        door_reason("${w}" reason)
        string(APPEND faults "  ${name}: ${w} (${reason})\n")
      endif()
    endforeach()
  endforeach()
endforeach()
foreach(name IN LISTS door)
  if(NOT EXISTS "${WH_SOURCE_DIR}/${name}")
    message(FATAL_ERROR "the door's file ${name} is missing: the check would pass unread")
  endif()
endforeach()
if(NOT DEFINED WH_MIN_SOURCES)
  set(WH_MIN_SOURCES 100)
endif()
if(files LESS WH_MIN_SOURCES)
  message(FATAL_ERROR "only ${files} sources found under ${WH_SOURCE_DIR}: the check would pass unread")
endif()
if(faults)
  message(FATAL_ERROR "interpreter names outside the door that can run script code or switch threads:\n${faults}")
endif()
