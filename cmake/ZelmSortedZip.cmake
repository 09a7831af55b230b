# Run by CPack once it has packed the zip (CPACK_POST_BUILD_SCRIPTS): the
# zip made again from the same files, its members in the order of their
# names. CPack takes them in the order the file system lists them, which
# differs from one directory to another; the times of the members are
# SOURCE_DATE_EPOCH where it is set, as CPack's are.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.zip$")
    continue()
  endif()
  file(GLOB_RECURSE members LIST_DIRECTORIES false RELATIVE "${CPACK_TEMPORARY_DIRECTORY}"
       "${CPACK_TEMPORARY_DIRECTORY}/*")
  list(SORT members)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${package}" --format=zip -- ${members}
                  WORKING_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "the zip's members could not be put in order: ${failed}")
  endif()
endforeach()
