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
