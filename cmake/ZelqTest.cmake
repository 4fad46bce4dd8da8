# zelq_add_test(NAME SOURCES files... [LIBS libs...] [LOCKS locks...] [TIMEOUT s] [PROGRAMS targets...])
# One QtTest executable run by CTest, widgets on the offscreen platform.
# PROGRAMS names the programs of the output folder the test starts, so they
# are built first. LOCKS become CTest resource locks (machine-wide names).
set(ZELQ_TEST_BIN_DIR "${CMAKE_BINARY_DIR}/tests-bin")
function(zelq_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LOCKS;PROGRAMS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZELQ_TEST_BIN_DIR})
    # zelqclient directly: its objects (resources among them, which nothing
    # references by symbol) are then linked whole, not picked from an archive.
    target_link_libraries(${name} PRIVATE zelqclient zelqtestsupport ${T_LIBS})
    if(T_PROGRAMS)
        add_dependencies(${name} ${T_PROGRAMS})
    endif()
    add_test(NAME ${name} COMMAND ${name})
    # A time-out only ends a hung test; a busy machine must not reach it.
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 600)
    endif()
    set(_env "QT_QPA_PLATFORM=offscreen;ZELQ_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
    if(ZELQ_SANITIZE)
        list(APPEND _env "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp")
    endif()
    # A suite that found a machine-wide name or port taken ends with 77
    # (tests/support/machineskip.h): CTest reports it as skipped, not passed.
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${_env}" SKIP_RETURN_CODE 77)
    if(T_LOCKS)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
    endif()
endfunction()

# zelq_add_benchmark(NAME SOURCES files... [LIBS libs...]): built with the
# project, run on demand, never part of CTest.
function(zelq_add_benchmark name)
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    if(NOT ZELQ_BUILD_BENCHMARKS)
        return()
    endif()
    add_executable(${name} ${B_SOURCES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench-bin")
    target_link_libraries(${name} PRIVATE zelqclient zelqtestsupport ${B_LIBS})
endfunction()
