# The end-to-end suites, which start the built program and hold what it
# writes, its status and what it leaves of its input to what is expected.
# Each is built once and run against every build of the program, named on
# its command line (end_to_end_main.cpp). Included by tests/CMakeLists.txt
# and, for a cross build whose programs this machine only emulates, by the
# project that builds the suites for this machine (tests/host_side).
#
# Built at -O0 and without link-time optimisation whatever the build type:
# they only start programs and compare bytes, and compile much faster so.
set(calc16_end_to_end_dir ${CMAKE_CURRENT_LIST_DIR})

# calc16_add_end_to_end_suites(LIBRARIES...): the suites' executables,
# linked with LIBRARIES (warnings, say) besides GoogleTest.
function(calc16_add_end_to_end_suites)
    add_library(calc16_end_to_end_main STATIC ${calc16_end_to_end_dir}/end_to_end_main.cpp)
    target_link_libraries(calc16_end_to_end_main PRIVATE ${ARGN} GTest::gtest)
    target_compile_options(calc16_end_to_end_main PRIVATE -O0)
    set_target_properties(calc16_end_to_end_main PROPERTIES INTERPROCEDURAL_OPTIMIZATION OFF)
    foreach(suite calc16 terminal fallback)
        set(target calc16_${suite}_tests)
        if(suite STREQUAL "calc16")
            set(target calc16_tests)
        endif()
        add_executable(${target} ${calc16_end_to_end_dir}/${suite}_test.cpp)
        target_include_directories(${target} PRIVATE ${calc16_end_to_end_dir})
        target_link_libraries(${target} PRIVATE calc16_end_to_end_main ${ARGN} GTest::gtest)
        target_compile_options(${target} PRIVATE -O0)
        set_target_properties(${target} PROPERTIES INTERPROCEDURAL_OPTIMIZATION OFF)
    endforeach()
endfunction()

# The cases that take longest (many runs each, or long input fed to a
# program that reads it a byte at a time), as a GoogleTest filter: they are
# given a COST, so that ctest starts them first rather than last and alone.
set(calc16_end_to_end_longest
    "HostileInput/NulAndHighBytes.*:Rows/SharedPipe.*:CallersPipe.FullBeforeTheRunStarts")

# calc16_add_end_to_end_tests(PREFIX ARGUMENTS... [PROPERTIES ...]): the
# suites' cases as tests named PREFIX and the case, each run with ARGUMENTS
# (--calc16=PATH and the rest that end_to_end_main.cpp takes).
function(calc16_add_end_to_end_tests prefix)
    cmake_parse_arguments(PARSE_ARGV 1 run "" "" PROPERTIES)
    foreach(target calc16_tests calc16_terminal_tests calc16_fallback_tests)
        foreach(filter "-${calc16_end_to_end_longest}" "${calc16_end_to_end_longest}")
            set(cost "")
            if(NOT filter MATCHES "^-")
                set(cost COST 100)
            endif()
            gtest_discover_tests(${target} TEST_PREFIX "${prefix}"
                EXTRA_ARGS ${run_UNPARSED_ARGUMENTS} TEST_FILTER "${filter}"
                NO_PRETTY_VALUES DISCOVERY_MODE PRE_TEST PROPERTIES ${run_PROPERTIES} ${cost})
        endforeach()
    endforeach()
endfunction()
