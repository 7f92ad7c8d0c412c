# CPack's pre-build script for the Windows ZIP (CPACK_PRE_BUILD_SCRIPTS):
# moves every FILE.debug that the install rules left beside its binary out of
# the staged tree into NAME-debug.zip, under the same top folder, so that the
# ZIP stays small and the debug ZIP unpacked over it puts each debug file
# beside its binary, where gdb follows the binary's .gnu_debuglink.
set(staged "${CPACK_TEMPORARY_DIRECTORY}")
set(debug_root "${CPACK_TOPLEVEL_DIRECTORY}/debug-files")
set(debug_zip "${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}-debug.zip")

file(GLOB_RECURSE debug_files RELATIVE "${staged}" "${staged}/*.debug")
if(NOT debug_files)
  # A build without debug information (Release) has nothing to split.
  message(STATUS "No debug files in the staged ZIP: no ${CPACK_PACKAGE_FILE_NAME}-debug.zip")
  file(REMOVE "${debug_zip}")
  return()
endif()

file(REMOVE_RECURSE "${debug_root}")
foreach(file IN LISTS debug_files)
  get_filename_component(folder "${debug_root}/${CPACK_PACKAGE_FILE_NAME}/${file}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(RENAME "${staged}/${file}" "${debug_root}/${CPACK_PACKAGE_FILE_NAME}/${file}")
endforeach()
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${debug_zip}" --format=zip "${CPACK_PACKAGE_FILE_NAME}"
  WORKING_DIRECTORY "${debug_root}" RESULT_VARIABLE status ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Packing ${debug_zip} failed: ${error}")
endif()
list(LENGTH debug_files count)
message(STATUS "${count} debug files in ${debug_zip}")
