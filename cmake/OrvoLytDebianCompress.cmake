# Run by cpack between staging and packing (CPACK_PRE_BUILD_SCRIPTS): Debian
# wants man pages compressed with gzip -9n, as dh_compress would leave them.
file(GLOB_RECURSE pages LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(page IN LISTS pages)
  if(page MATCHES "/share/man/.*\\.[0-9][a-z]*$" AND NOT IS_SYMLINK "${page}")
    execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gzip could not compress the man page ${page}")
    endif()
  endif()
endforeach()
