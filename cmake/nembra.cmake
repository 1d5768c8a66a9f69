# Shared helpers for the subsystem folders.

# The sanitizer options every test runs under.
set(NEMBRA_TEST_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

# nembra_add_test(<target> LABEL <label> SOURCES <files...> LIBS <libs...>)
# Builds one GoogleTest program and registers each test as its own CTest
# test (one process per test), labelled with the area it belongs to.
function(nembra_add_test target)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT NEMBRA_TESTS)
    return()
  endif()
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} nembra_testmain GTest::gtest)
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABEL}"
               TIMEOUT 60
               ENVIRONMENT "${NEMBRA_TEST_ENVIRONMENT}")
endfunction()

# nembra_add_program(<target> SOURCES <files...> LIBS <libs...>)
# A program on the toolkit: the platform's main() calls the runtime's
# WinMain, which calls the program's helpsrvMain. The platform's main is
# linked first so that it pulls WinMain out of the runtime library.
function(nembra_add_program target)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${P_SOURCES})
  target_link_libraries(${target} PRIVATE nembra_platform_main ${P_LIBS} nembra_runtime)
endfunction()
