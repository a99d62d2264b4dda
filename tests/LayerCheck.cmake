# Every library folder includes only itself and the folders built before it, so
# each layer stands on the ones below and never on what is assembled above it.
# The scene is six libraries of its own, bottom to top.
# Run as: cmake -DWH_SOURCE_DIR=<tree> -P LayerCheck.cmake
set(layers platform core render audio
  scene/base scene/mesh scene/terrain scene/effects scene/world scene/script
  mentality network landscape game)
# Headers a lower folder still reaches upward: none; a lower folder reaches up
# only through the narrow interfaces and makers it declares.
set(upward_interfaces)
set(faults "")
set(below "")
set(include_regex "^[ \t]*#[ \t]*include[ \t]*\"")
foreach(layer IN LISTS layers)
  list(APPEND below ${layer})
  file(GLOB_RECURSE sources "${WH_SOURCE_DIR}/${layer}/*.h" "${WH_SOURCE_DIR}/${layer}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "${include_regex}[A-Za-z0-9_]+/")
    foreach(line IN LISTS includes)
      # The folder an include names: its first part, or the scene's floor below it.
      if(line MATCHES "${include_regex}(scene/[A-Za-z0-9_]+)/")
        set(folder "${CMAKE_MATCH_1}")
      else()
        string(REGEX REPLACE "${include_regex}([A-Za-z0-9_]+)/.*$" "\\1" folder "${line}")
      endif()
      list(FIND layers ${folder} known)
      list(FIND below ${folder} allowed)
      string(REGEX REPLACE "${include_regex}([^\"]+)\".*$" "\\1" header "${line}")
      list(FIND upward_interfaces ${header} interface)
      if(known GREATER_EQUAL 0 AND allowed LESS 0 AND interface LESS 0)
        file(RELATIVE_PATH name "${WH_SOURCE_DIR}" "${source}")
        string(APPEND faults "  ${name}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "includes of a folder built later:\n${faults}")
endif()
