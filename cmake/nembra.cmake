# Shared helpers for the subsystem folders.

# The sanitizer options every test runs under. NEMBRA_PRESENT=off keeps the
# programs tests start off the display of a developer who has one.
set(NEMBRA_TEST_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;NEMBRA_PRESENT=off")

# nembra_add_test(<target> LABEL <labels...> [TIMEOUT <seconds>] [PREFIX <prefix>] SOURCES <files...>
#                 LIBS <libs...>)
# Builds one GoogleTest program and registers each test as its own CTest
# test (one process per test), labelled with the area it belongs to. Each
# test stops at 60 s unless the program asks for a longer limit (programs
# whose tests fail every allocation in turn, a child process each). A
# prefix goes before every test name (the same tests built again over
# another layer).
function(nembra_add_test target)
  cmake_parse_arguments(T "" "TIMEOUT;PREFIX" "LABEL;SOURCES;LIBS" ${ARGN})
  if(NOT NEMBRA_TESTS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} nembra_testmain GTest::gtest)
  nembra_use_test_header(${target})
  gtest_discover_tests(${target}
    TEST_PREFIX "${T_PREFIX}"
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT})
  nembra_discovered_properties(${target} ${T_LABEL})
endfunction()

# nembra_use_test_header(<target>)
# GoogleTest's header, which every test source includes, is compiled once
# for all test programs (with nembra_testmain, platform/CMakeLists.txt) and
# read precompiled: parsing it took half of a test source's compile time.
# Every target compiles with the same options, which the precompiled header
# needs (-Winvalid-pch, an error here, reports a mismatch). The compiler
# cache stores such compiles only when told that the header's macros and
# time stamps may be trusted (it hashes the precompiled file itself).
function(nembra_use_test_header target)
  if(NEMBRA_TEST_PCH)
    target_precompile_headers(${target} REUSE_FROM nembra_testmain)
    nembra_pch_launcher(${target})
  endif()
endfunction()

# nembra_pch_launcher(<target>)
# Passes the compiler cache the sloppiness a precompiled header needs when
# the build compiles through ccache.
function(nembra_pch_launcher target)
  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
                 env CCACHE_SLOPPINESS=pch_defines,time_macros ${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
endfunction()

# The tests that need more than half of the 60 s limit on two cores (the
# CI machine), by pattern, with the limit each gets: twice their time there.
set(NEMBRA_LONG_TESTS
    "^ListViewWide\\.ScrollValuesAndGridSizesPastSixteenBits$" 150
    "^Processes\\.TwoProgramsEndingTogetherBothKeepTheirDictionariesTwentyRounds$" 120
    "^Workers\\.OpenFileAnswersTwoOnlyWhenItsWindowIsMade$" 120
    "^Looks/ShapesByLook\\.SlidersOfAnyShapeDrawAndTakeInput/" 120
    "^Looks/ScreenByLook\\.EverySequenceLeavesTheScreenAsAFreshDrawing/" 120
    "^Generator\\.RefusedSourcesNameFileAndLineAndLeaveTheFileUntouched$" 120)

# nembra_discovered_properties(<target> <labels...>)
# Labels and the sanitizer environment of the tests gtest_discover_tests
# found in a program. The discovery hands its own properties on as a flat
# list, which would split both lists (only the first label, only the first
# variable); a file CTest reads after the discovery's own sets them whole.
function(nembra_discovered_properties target)
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake")
  file(WRITE "${file}"
       "if(${target}_TESTS)\n"
       "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS [==[${ARGN}]==]\n"
       "                       ENVIRONMENT [==[${NEMBRA_TEST_ENVIRONMENT}]==])\n"
       "endif()\n")
  set(long ${NEMBRA_LONG_TESTS})
  while(long)
    list(POP_FRONT long pattern seconds)
    file(APPEND "${file}"
         "foreach(test IN LISTS ${target}_TESTS)\n"
         "  if(test MATCHES [==[${pattern}]==])\n"
         "    set_tests_properties(\${test} PROPERTIES TIMEOUT ${seconds})\n"
         "  endif()\n"
         "endforeach()\n")
  endwhile()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# nembra_relabel(<target> <regex> <labels...>)   (once per program)
# Gives the tests of a program whose names match the regular expression
# these labels instead of the program's (tests another area relies on, run
# under that area's label too: name the program's own label among them).
# Read after the program's own properties.
function(nembra_relabel target regex)
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
  file(WRITE "${file}"
       "foreach(test IN LISTS ${target}_TESTS)\n"
       "  if(test MATCHES [==[${regex}]==])\n"
       "    set_tests_properties(\"\${test}\" PROPERTIES LABELS [==[${ARGN}]==])\n"
       "  endif()\n"
       "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# nembra_test_paths(<target> <MACRO> <variable> <path> ...)
# Gives a program paths of the build: each MACRO is defined as the name of a
# variable (declared in platform/tests/support/build_paths.h) that a source
# generated for the program defines with the path (generator expressions
# allowed). The paths stay out of the compile lines of the program's other
# sources, so a clone of the tree in another folder compiles the same lines
# and finds them in the compiler cache; only the generated source differs.
function(nembra_test_paths target)
  set(content "// Generated by the build (nembra_test_paths): the paths ${target} is given.\n")
  set(definitions "")
  set(rest ${ARGN})
  while(rest)
    list(POP_FRONT rest macro variable path)
    string(APPEND content "extern const char ${variable}[] = \"${path}\";\n")
    list(APPEND definitions "${macro}=${variable}")
  endwhile()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths.cpp)
  file(GENERATE OUTPUT ${source} CONTENT "${content}")
  # A few strings: no test header to read.
  set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  target_sources(${target} PRIVATE ${source})
  target_compile_definitions(${target} PRIVATE ${definitions})
endfunction()

# nembra_add_program(<target> SOURCES <files...> LIBS <libs...>)
# A program on the toolkit: the platform's main() calls the runtime's
# WinMain, which calls the program's helpsrvMain. The platform's main is
# linked first so that it pulls WinMain out of the runtime library.
# With NEMBRA_STATIC_PROGRAMS, libstdc++ and the libraries the platform
# draws glyphs and reads pictures with are linked in (the platform's link
# interface reads the program's NEMBRA_STATIC_LIBRARIES).
function(nembra_add_program target)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${P_SOURCES})
  target_link_libraries(${target} PRIVATE nembra_platform_main ${P_LIBS} nembra_runtime)
  if(NEMBRA_STATIC_PROGRAMS)
    set_target_properties(${target} PROPERTIES NEMBRA_STATIC_LIBRARIES ON)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

# nembra_add_folder_library(<folder> <library> <parts...>)
# One static library for a folder with a sub-folder per concern: each part
# is "sub-folder:label" (in include order); the library holds every
# sub-folder's sources. Each sub-folder's tests (tests/<sub-folder>/*_test.cpp)
# are one program under its label, with tests/support/*.cpp (the fixture the
# folder's test programs share), the toolkit's resource file, and the golden
# pictures of tests/<sub-folder>/golden when there are any. Sets
# <library>_BUILT in the caller when the folder has sources yet.
function(nembra_add_folder_library folder library)
  set(sources "")
  foreach(entry ${ARGN})
    string(REPLACE ":" ";" parts ${entry})
    list(GET parts 0 part)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${part}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    set(${library}_BUILT OFF PARENT_SCOPE)
    return()
  endif()
  set(${library}_BUILT ON PARENT_SCOPE)
  add_library(${library} STATIC ${sources})
  if(NOT NEMBRA_TESTS)
    return()
  endif()
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
  foreach(entry ${ARGN})
    string(REPLACE ":" ";" parts ${entry})
    list(GET parts 0 part)
    list(GET parts 1 label)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/${part}/*_test.cpp)
    if(tests)
      set(target ${folder}_${part}_tests)
      nembra_add_test(${target} LABEL ${label} SOURCES ${tests} ${support} LIBS ${library})
      add_dependencies(${target} toolkit_resource)
      set(paths NEMBRA_TOOLKIT_HOME nembraToolkitHome "${CMAKE_BINARY_DIR}")
      if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests/${part}/golden)
        list(APPEND paths NEMBRA_GOLDEN_DIR nembraGoldenDir "${CMAKE_CURRENT_SOURCE_DIR}/tests/${part}/golden"
                          NEMBRA_GOLDEN_OUT nembraGoldenOut "${CMAKE_BINARY_DIR}/golden-diffs")
      endif()
      nembra_test_paths(${target} ${paths})
    endif()
  endforeach()
endfunction()
