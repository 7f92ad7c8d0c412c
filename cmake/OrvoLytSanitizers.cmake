# Instrumentation for the reliability builds, set per target like the warnings.
#
# ORVOLYT_SANITIZE: AddressSanitizer and UndefinedBehaviorSanitizer on every
# target, stopping at the first error of either kind.
# ORVOLYT_FUZZ: the same, plus libFuzzer coverage; needs clang. The fuzz
# targets themselves add -fsanitize=fuzzer (orvolyt_add_fuzzer in fuzz/).
orvolyt_option(ORVOLYT_SANITIZE "Build every target with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
orvolyt_option(ORVOLYT_FUZZ "Build the libFuzzer targets in fuzz/ (clang only)" OFF)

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

function(orvolyt_set_sanitizers target)
  if(ORVOLYT_SANITIZER_FLAGS)
    target_compile_options(${target} PRIVATE ${ORVOLYT_SANITIZER_FLAGS})
    target_link_options(${target} PRIVATE ${ORVOLYT_SANITIZER_FLAGS})
  endif()
endfunction()
