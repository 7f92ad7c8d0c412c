# Warnings and, in the reliability builds, instrumentation, set per target,
# never through the global flags. Every target of ours calls
# orvolyt_apply_build_flags, so the sanitizer builds reach them all.
#
# ORVOLYT_SANITIZE: AddressSanitizer and UndefinedBehaviorSanitizer on every
# target, stopping at the first error of either kind.
# ORVOLYT_FUZZ: the same, plus libFuzzer coverage; needs clang. The fuzz
# targets themselves add -fsanitize=fuzzer (orvolyt_add_fuzzer in fuzz/).
if(ORVOLYT_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "ORVOLYT_FUZZ needs clang (libFuzzer), but the C++ compiler is "
    "${CMAKE_CXX_COMPILER_ID}. Configure a fresh build directory with "
    "-DCMAKE_CXX_COMPILER=clang++ -DORVOLYT_FUZZ=ON.")
endif()
if((ORVOLYT_SANITIZE OR ORVOLYT_FUZZ) AND MSVC)
  message(FATAL_ERROR "ORVOLYT_SANITIZE and ORVOLYT_FUZZ need GCC or clang.")
endif()

set(ORVOLYT_SANITIZER_FLAGS "")
if(ORVOLYT_SANITIZE OR ORVOLYT_FUZZ)
  set(ORVOLYT_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
endif()
if(ORVOLYT_FUZZ)
  list(APPEND ORVOLYT_SANITIZER_FLAGS -fsanitize=fuzzer-no-link)
endif()

function(orvolyt_apply_build_flags target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /utf-8)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra)
  endif()
  if(ORVOLYT_SANITIZER_FLAGS)
    target_compile_options(${target} PRIVATE ${ORVOLYT_SANITIZER_FLAGS})
    target_link_options(${target} PRIVATE ${ORVOLYT_SANITIZER_FLAGS})
  endif()
endfunction()

# ORVOLYT_DEBIAN_BUILD_FLAGS: the flags Debian builds its packages with, as
# dpkg-buildflags gives them with every hardening feature on (optimisation,
# debug information for the -dbgsym packages, stack protector, fortified
# functions, read-only relocations bound at load). Global, as debhelper sets
# them; used with the build type None, whose own flags are empty.
if(ORVOLYT_DEBIAN_BUILD_FLAGS)
  find_program(ORVOLYT_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT ORVOLYT_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "ORVOLYT_DEBIAN_BUILD_FLAGS needs dpkg-buildflags (Debian: dpkg-dev)")
  endif()
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
      ${ORVOLYT_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE ORVOLYT_DEB_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed: ${status}")
    endif()
  endforeach()
  string(APPEND CMAKE_CXX_FLAGS " ${ORVOLYT_DEB_CPPFLAGS} ${ORVOLYT_DEB_CXXFLAGS}")
  foreach(kind EXE SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${ORVOLYT_DEB_LDFLAGS}")
  endforeach()
endif()
