# The builder's options, and what they decide before any target is made:
# the language, whether the program links statically, which scanning paths
# it has, whether warnings are errors, and whether the tests are built.

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

# Static by default wherever a static C++ executable links (Linux with the
# static C and C++ libraries installed); not on macOS, where it cannot.
if(NOT DEFINED CALC16_STATIC)
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static)
    check_cxx_source_compiles([[
        #include <string>
        int main(int argc, char** argv) { return static_cast<int>(std::string(argv[0]).size()) - argc; }
    ]] CALC16_STATIC_LINKS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(NOT CALC16_STATIC_LINKS)
        message(STATUS "calc16: a static executable does not link here, so CALC16_STATIC is OFF")
    endif()
endif()
option(CALC16_STATIC "Link the calc16 executable statically" ${CALC16_STATIC_LINKS})
option(CALC16_PORTABLE_SCAN "Scan input with the portable 64-bit word path only, no SIMD" OFF)
option(CALC16_AVX512_SCAN "Scan with AVX-512 VBMI where the processor has it (OFF: AVX2 at most, to measure that path)" ON)
if(NOT CALC16_AVX512_SCAN)
    add_compile_definitions(CALC16_NO_AVX512_SCAN)
endif()
option(CALC16_WERROR "Treat compiler warnings in calc16's own code as errors" OFF)
option(CALC16_FUZZ "Build the libFuzzer differential target (needs clang)" OFF)
option(CALC16_TOOLING_TESTS "Test the man page, install, package, style and benchmark too" OFF)

# Empty means "decide here", again at every configure, so that installing
# GoogleTest later is enough to get the tests; ON or OFF is the builder's word.
# BUILD_TESTING=OFF, CMake's own switch (a distribution's build sets it so
# when told not to test), is heard as OFF.
set(CALC16_GTEST_SOURCE_DIR /usr/src/googletest
    CACHE PATH "GoogleTest sources, built for the target when cross-compiling")
set(CALC16_TESTS "" CACHE STRING
    "Build the tests: ON, OFF, or empty for ON when top-level, BUILD_TESTING is not OFF and GoogleTest is found")
set(calc16_build_tests ${CALC16_TESTS})
if(CALC16_TESTS STREQUAL "")
    if(NOT PROJECT_IS_TOP_LEVEL)
        set(calc16_build_tests OFF)
        message(STATUS "calc16: tests skipped, calc16 is built inside another project (-DCALC16_TESTS=ON builds them)")
    elseif(DEFINED BUILD_TESTING AND NOT BUILD_TESTING)
        set(calc16_build_tests OFF)
        message(STATUS "calc16: tests skipped, BUILD_TESTING is OFF")
    elseif(CMAKE_CROSSCOMPILING)
        # A cross build compiles GoogleTest from its sources for the target
        # (tests/CMakeLists.txt): no GoogleTest of the target's is needed.
        set(calc16_build_tests OFF)
        if(EXISTS ${CALC16_GTEST_SOURCE_DIR}/CMakeLists.txt)
            set(calc16_build_tests ON)
        else()
            message(STATUS "calc16: tests skipped, no GoogleTest sources in ${CALC16_GTEST_SOURCE_DIR} "
                "to build for the target (Debian package: googletest)")
        endif()
    else()
        find_package(GTest QUIET)
        set(calc16_build_tests ${GTest_FOUND})
        if(NOT GTest_FOUND)
            message(STATUS "calc16: tests skipped, GoogleTest not found (Debian package: libgtest-dev)")
        endif()
    endif()
endif()
