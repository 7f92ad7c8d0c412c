include(${CMAKE_CURRENT_LIST_DIR}/OrvoLytSanitizers.cmake)

# Warnings are set per target, never through the global flags.
# Every target of ours comes through here, so the sanitizer builds reach them all.
function(orvolyt_set_warnings target)
  orvolyt_set_sanitizers(${target})
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /utf-8)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra)
  endif()
endfunction()
