# Helpers that declare a module, its tests and its benchmarks in a few lines.

function(zelk_compile_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(ZELK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(ZELK_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# zelk_library(NAME [SOURCES file...] [DEPS target...])
# Without SOURCES, every .cpp below src/NAME is compiled, except tests/ and Views/.
function(zelk_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB_RECURSE ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER ARG_SOURCES EXCLUDE REGEX "/(tests|Views)/")
  endif()
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
    zelk_compile_options(${name})
    if(ZELK_SANITIZE)
      target_link_options(${name} INTERFACE -fsanitize=address,undefined)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()
endfunction()

# zelk_picture_labels(OUT SOURCE LABEL...): the labels LABEL..., and "pictures" when the test source compares
# what it draws with committed pictures (it uses one of the picture checks), so that `ctest -L pictures`
# runs every picture test.
function(zelk_picture_labels out src)
  file(READ ${src} text)
  set(labels ${ARGN})
  if(text MATCHES "GoldenImage\\.hpp|PictureTestApp\\.hpp|WindowShotHarness\\.hpp|checkGolden")
    list(APPEND labels pictures)
  endif()
  set(${out} "${labels}" PARENT_SCOPE)
endfunction()

# zelk_tests(NAME [DEPS target...])
# Each tests/*.cpp of the module becomes one GoogleTest executable NAME_<file>, run by CTest.
function(zelk_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  foreach(src IN LISTS test_sources)
    get_filename_component(stem ${src} NAME_WE)
    set(exe ${name}_${stem})
    add_executable(${exe} ${src})
    target_link_libraries(${exe} PRIVATE ${name} ${ARG_DEPS} GTest::gtest_main GTest::gmock)
    target_compile_definitions(${exe} PRIVATE
      ZELK_TEST_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures")
    zelk_compile_options(${exe})
    zelk_picture_labels(labels ${src} ${name})
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES LABELS "${labels}")
  endforeach()
endfunction()

# zelk_bench(NAME [DEPS target...]): bench/NAME.cpp as a Google Benchmark program bench_NAME.
function(zelk_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(exe bench_${name})
  add_executable(${exe} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  target_link_libraries(${exe} PRIVATE ${ARG_DEPS} benchmark::benchmark_main)
  zelk_compile_options(${exe})
endfunction()

# zelk_xvfb_pictures_test(NAME TARGET LABEL): runs the picture test program TARGET on an X server of its own
# (skipped when xvfb-run is missing), so that its pictures are taken with a real window system and compared
# with the committed ones.
function(zelk_xvfb_pictures_test name target label)
  add_test(NAME ${name}
           COMMAND sh -c "command -v xvfb-run >/dev/null || exit 77; ZELK_PICTURE_PLATFORM=xcb xvfb-run -a -s '-screen 0 1400x1000x24' $<TARGET_FILE:${target}>")
  set_tests_properties(${name} PROPERTIES LABELS "${label};xvfb;pictures" SKIP_RETURN_CODE 77 TIMEOUT 120 RUN_SERIAL TRUE)
endfunction()

# zelk_program(TARGET PLACE): a program that ships, built at PLACE of the build tree (bin, libexec/zelk-sheet or
# libexec/zelk-vedur) and installed at the same PLACE under the prefix. The build tree thus has the layout of an
# installation, and a program finds its helpers at the same relative places in both: the desktop program and
# zelk-sheet in bin/, the tool's own programs in libexec/zelk-sheet/, the model helper and the confinement
# helper in libexec/zelk-vedur/, the data in share/zelk-vedur/. An installed program finds the libraries that
# do not come from Debian (DuckDB, llama.cpp) in lib/zelk-vedur/ through an rpath relative to itself.
function(zelk_program target place)
  string(REGEX REPLACE "[^/]+" ".." up "${place}")
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${place}
    INSTALL_RPATH "$ORIGIN/${up}/lib/zelk-vedur")
  install(TARGETS ${target} RUNTIME DESTINATION ${place})
endfunction()
