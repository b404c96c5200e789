# Instrumentation of the fuzzing build (ZELK_FUZZ=ON): every project target is compiled for libFuzzer with
# AddressSanitizer and UBSan; the fuzz targets under fuzz/ add the fuzzer's own main at link time.
# Included before the modules so that their libraries carry the same flags.

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "ZELK_FUZZ needs clang (libFuzzer): configure with the `fuzz` preset or "
                      "-DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 (scripts/setup --fuzz installs it)")
endif()

if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  message(FATAL_ERROR "ZELK_FUZZ needs clang 16 or newer (found ${CMAKE_CXX_COMPILER_VERSION}): older versions "
                      "lack the C++23 features this code uses")
endif()
# libstdc++ 12 offers std::expected only when __cpp_concepts announces C++20 concepts in full. Clang 16 to 18
# implement what <expected> needs but still announce 201907L, so the fuzzing build states the level itself.
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-U__cpp_concepts> $<$<COMPILE_LANGUAGE:CXX>:-D__cpp_concepts=202002L>)
endif()

# Clang before 19 declares the sized operator delete only with -fsized-deallocation (g++ always does), and
# the code base frees nodes with their size.
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fsized-deallocation>)
endif()

set(ZELK_FUZZ_SANITIZERS address,undefined)
add_compile_options(-fsanitize=fuzzer-no-link,${ZELK_FUZZ_SANITIZERS} -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=${ZELK_FUZZ_SANITIZERS})
