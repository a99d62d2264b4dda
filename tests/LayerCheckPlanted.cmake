# The layer check against small trees, each with one planted include: an include
# that runs upward between the scene's folders, or from the scene into the units,
# fails it and names the file; one downward or within a folder passes.
# Run as: cmake -DWH_WORK_DIR=<scratch folder> -P LayerCheckPlanted.cmake
# Each case: the planted file, the header it includes, and whether the check fails.
set(cases
  "scene/mesh/ZPlanted.cpp|scene/script/ZPyScene.h|fails"
  "scene/base/ZPlanted.h|scene/terrain/ZQuadTree.h|fails"
  "scene/world/ZPlanted.cpp|mentality/ZMentalityGameObject.h|fails"
  "scene/effects/ZPlanted.cpp|scene/world/ZSceneConsoleStats.h|fails"
  "scene/mesh/ZPlanted.cpp|scene/world/ZLight.h|fails"
  "scene/terrain/ZPlanted.cpp|scene/world/ZShadowMap.h|fails"
  "scene/mesh/ZPlanted.cpp|scene/terrain/ZObjectGrid.h|fails"
  "scene/mesh/ZPlanted.cpp|scene/world/ZScene.h|fails"
  "scene/terrain/ZPlanted.cpp|scene/effects/ZSpray.h|fails"
  "scene/script/ZPlanted.cpp|scene/base/ZCamera.h|passes"
  "scene/terrain/ZPlanted.cpp|scene/terrain/ZQuadTree.h|passes"
  "mentality/ZPlanted.cpp|scene/world/ZScene.h|passes")
set(index 0)
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 planted)
  list(GET parts 1 header)
  list(GET parts 2 expected)
  set(tree "${WH_WORK_DIR}/case${index}")
  math(EXPR index "${index} + 1")
  file(REMOVE_RECURSE "${tree}")
  file(WRITE "${tree}/${planted}" "#include \"${header}\"\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DWH_SOURCE_DIR=${tree} -P ${CMAKE_CURRENT_LIST_DIR}/LayerCheck.cmake
                  RESULT_VARIABLE result ERROR_VARIABLE output)
  if(expected STREQUAL "fails")
    string(FIND "${output}" "${planted}: #include \"${header}\"" named)
    if(result EQUAL 0 OR named LESS 0)
      message(FATAL_ERROR "${planted} including ${header} should fail the check and be named:\n${output}")
    endif()
  elseif(NOT result EQUAL 0)
    message(FATAL_ERROR "${planted} including ${header} should pass the check:\n${output}")
  endif()
endforeach()
