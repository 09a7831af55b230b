# The generated header support/version.h, behind an interface target
# zelm_version that every program links. The version comes from the top
# level's project(); a build of a subdirectory on its own reads it from there.
include_guard(GLOBAL)

function(zelm_version_target version)
  if(TARGET zelm_version)
    return()
  endif()
  set(ZELM_VERSION ${version})
  set(generated ${CMAKE_BINARY_DIR}/generated)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../src/support/version.h.in
                 ${generated}/support/version.h @ONLY)
  add_library(zelm_version INTERFACE)
  target_include_directories(zelm_version INTERFACE ${generated})
endfunction()

# The VERSION of the top level's project(zelmconv ...), for builds that do not
# start there.
function(zelm_read_project_version out)
  file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../CMakeLists.txt line
       REGEX "^project\\(zelmconv VERSION [0-9.]+" LIMIT_COUNT 1)
  string(REGEX REPLACE "^project\\(zelmconv VERSION ([0-9.]+).*" "\\1" version "${line}")
  if(NOT version)
    message(FATAL_ERROR "no project(zelmconv VERSION ...) in the top level CMakeLists.txt")
  endif()
  set(${out} ${version} PARENT_SCOPE)
endfunction()
