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

# zelk_helpers_beside_tests(): the test programs of the current folder find the programs of libexec/ (the
# confinement helper, the model helper) where an installed program finds them, one folder up: a link
# ../libexec to the build tree's libexec/ mirrors the installed layout for them.
function(zelk_helpers_beside_tests)
  get_filename_component(parent ${CMAKE_CURRENT_BINARY_DIR} DIRECTORY)
  if(NOT EXISTS ${parent}/libexec AND NOT IS_SYMLINK ${parent}/libexec)
    file(MAKE_DIRECTORY ${parent})
    file(RELATIVE_PATH target ${parent} ${PROJECT_BINARY_DIR}/libexec)
    file(CREATE_LINK ${target} ${parent}/libexec SYMBOLIC)
  endif()
endfunction()

# zelk_tests(NAME [DEPS target...])
# Each tests/*.cpp of the module becomes one GoogleTest executable NAME_<file>, run by CTest.
function(zelk_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(test_sources)
    zelk_helpers_beside_tests()
  endif()
  foreach(src IN LISTS test_sources)
    get_filename_component(stem ${src} NAME_WE)
    set(exe ${name}_${stem})
    add_executable(${exe} ${src})
    target_link_libraries(${exe} PRIVATE ${name} ${ARG_DEPS} GTest::gtest_main GTest::gmock)
    target_compile_definitions(${exe} PRIVATE
      ZELK_TEST_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures")
    zelk_compile_options(${exe})
    zelk_picture_labels(labels ${src} ${name})
    # At the end of the folder, when zelk_xvfb_pictures_test has said which programs run only as a whole.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL zelk_discover_tests [[${exe}]] [[${labels}]])")
  endforeach()
endfunction()

# Each test of a test program becomes a ctest test of its own, so that a skipped one means something this
# machine lacks: not a program whose pictures are taken only under Xvfb (zelk_xvfb_pictures_test runs it
# whole there, and its cases would skip everywhere else), and not a test named ChildHalf..., which the test
# beside it runs in a child process of its own, and not a suite named ...Interop, which compares with a peer
# installed by `scripts/setup --peers` and is registered by its folder under the interop label (`make interop`).
function(zelk_discover_tests exe labels)
  get_target_property(whole ${exe} ZELK_RUNS_UNDER_XVFB)
  if(whole)
    return()
  endif()
  # The discovered tests' properties pass through lists that split a list of labels into words, so a
  # second label would be lost: the whole list is set by a file read after the tests are listed.
  list(GET labels 0 first)
  gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    TEST_FILTER "-*.ChildHalf*:*Interop.*"
    PROPERTIES LABELS ${first})
  list(LENGTH labels count)
  if(count GREATER 1)
    set(file "${CMAKE_CURRENT_BINARY_DIR}/${exe}_labels.cmake")
    file(WRITE "${file}" "if(DEFINED ${exe}_TESTS)\n  set_tests_properties(\${${exe}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
  endif()
endfunction()

# The time limit of a test: the seconds its TIMEOUT gives, or ZELK_TEST_LIMIT (a unit test's: a few
# minutes at most, where most end within seconds; window runs and peers' checks give their own). The test's
# launcher (cmake/tests/own-temporary-folder.sh) ends it at the limit after printing the stacks of its
# threads; ctest's TIMEOUT, the grace above it, only ends a launcher that could not. Called at the end of the
# folder that added the test, so that the folder's set_tests_properties have been applied.
set(ZELK_TEST_LIMIT 300)
set(ZELK_TEST_LIMIT_GRACE 30)
function(zelk_time_limit name)
  if(NOT TEST "${name}")
    return()
  endif()
  get_test_property("${name}" TIMEOUT limit)
  if(NOT limit)
    set(limit ${ZELK_TEST_LIMIT})
  endif()
  math(EXPR backstop "${limit} + ${ZELK_TEST_LIMIT_GRACE}")
  set_tests_properties("${name}" PROPERTIES TIMEOUT ${backstop})
  set_property(TEST "${name}" APPEND PROPERTY ENVIRONMENT "ZELK_TEST_LIMIT=${limit}")
endfunction()

# zelk_quick_test_programs(): every GoogleTest program of the build (a program that links GTest) is built
# for a short build in the default configuration (RelWithDebInfo): its own sources with -Og and no debug
# information, and its link without the debug information of the libraries it links (gold then writes a
# third of the bytes in a sixth of the time). The libraries under test keep their flags, so the code the
# tests run is the code that ships; a test to step through in a debugger is built in the debug preset. At
# -Og GCC 12 follows too little of the code to tell an unset variable from a set one (it reports a
# std::stop_source declared in a test as maybe unset), so the test programs leave that warning to the
# libraries' -O2 builds. The sanitizer and fuzzing builds keep their flags. Called at the end of the top
# CMakeLists.txt, once every folder has declared its programs.
function(zelk_quick_test_programs)
  if(ZELK_SANITIZE OR ZELK_FUZZ)
    return()
  endif()
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(libraries ${target} LINK_LIBRARIES)
      if(type STREQUAL "EXECUTABLE" AND "${libraries}" MATCHES "GTest::")
        target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-Og -g0 -Wno-maybe-uninitialized>)
        target_link_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:LINKER:--strip-debug>)
      endif()
    endforeach()
  endwhile()
endfunction()

# zelk_bench(NAME [DEPS target...]): bench/NAME.cpp as a Google Benchmark program bench_NAME.
function(zelk_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(exe bench_${name})
  add_executable(${exe} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  target_link_libraries(${exe} PRIVATE ${ARG_DEPS} benchmark::benchmark_main)
  zelk_compile_options(${exe})
endfunction()

# zelk_test_costs(NAME SECONDS ...): the long tests of this directory with their seconds on an idle machine.
# A fresh build tree has no timings of earlier runs, so ctest would start the tests in the order they were
# added, and the window runs, added last, would end `make test` alone; as costs they start first. Once a run
# is recorded, ctest orders the tests by its own timings.
function(zelk_test_costs)
  while(ARGN)
    list(POP_FRONT ARGN name seconds)
    if(TEST ${name})
      set_tests_properties(${name} PROPERTIES COST ${seconds})
    endif()
  endwhile()
endfunction()

# zelk_xvfb_pictures_test(NAME TARGET LABEL): runs the picture test program TARGET on an X server and a
# desktop of its own (skipped when Xvfb is missing), so that its pictures are taken with a real window system
# and compared with the committed ones. It runs alone (a few seconds): some panes size themselves from
# answers of the X server, which a machine busy with other window tests delivers late.
function(zelk_xvfb_pictures_test name target label)
  set_property(TARGET ${target} PROPERTY ZELK_RUNS_UNDER_XVFB TRUE)
  add_test(NAME ${name} COMMAND ${ZELK_OWN_DESKTOP} --screen 1400x1000x24 $<TARGET_FILE:${target}>)
  set_tests_properties(${name} PROPERTIES LABELS "${label};xvfb;pictures" SKIP_RETURN_CODE 77 TIMEOUT 120 RUN_SERIAL TRUE
                       ENVIRONMENT "ZELK_PICTURE_PLATFORM=xcb")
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
