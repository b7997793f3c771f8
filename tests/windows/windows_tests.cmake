# The Windows build's tests, run under wine: the unit suites built for
# Windows, a Windows-side suite that runs calc16.exe on Windows pipes, and
# the Linux end-to-end suites run against `wine64 calc16.exe`.
#
# wine keeps its state in a prefix, here in the build tree, made once at
# build time (it takes seconds and talks on stderr). A test run keeps one
# wine server up for all its tests, which brings a run of a small program
# from seconds down to tens of milliseconds, and ends it afterwards: the
# fixture wine_server.
set(CALC16_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine)
set(calc16_wine_environment
    WINEPREFIX=${CALC16_WINE_PREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
find_program(CALC16_WINESERVER wineserver PATHS /usr/lib/wine REQUIRED NO_CMAKE_FIND_ROOT_PATH)
add_custom_command(
    OUTPUT ${CALC16_WINE_PREFIX}/system.reg
    COMMAND sh -c "\"$@\" wineboot -i >/dev/null 2>&1" wineboot ${CMAKE_CROSSCOMPILING_EMULATOR}
    COMMAND ${CMAKE_COMMAND} -E env ${calc16_wine_environment} ${CALC16_WINESERVER} -w
    COMMENT "Making the wine prefix"
    VERBATIM)
add_custom_target(calc16_wine_prefix ALL DEPENDS ${CALC16_WINE_PREFIX}/system.reg)

add_test(NAME wine_server_start
    COMMAND ${CMAKE_COMMAND} -E env ${calc16_wine_environment} ${CALC16_WINESERVER} -p)
add_test(NAME wine_server_stop
    COMMAND ${CMAKE_COMMAND} -E env ${calc16_wine_environment} ${CALC16_WINESERVER} -k)
set_tests_properties(wine_server_start PROPERTIES FIXTURES_SETUP wine_server)
set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine_server)

# A GoogleTest suite built for Windows and run under wine, its cases listed
# at build time, once the prefix is there:
# calc16_add_windows_suite(name [TEST_PREFIX prefix] sources...). The first
# wine of a build starts the prefix's server and its services, which hold the
# listing's output open until the server ends, seconds later: longer than
# the 5 seconds a listing is given by default.
function(calc16_add_windows_suite name)
    cmake_parse_arguments(PARSE_ARGV 1 suite "" TEST_PREFIX "")
    add_executable(${name} ${suite_UNPARSED_ARGUMENTS})
    target_link_libraries(${name} PRIVATE calc16_warnings GTest::gtest_main)
    add_dependencies(${name} calc16_wine_prefix)
    gtest_discover_tests(${name} TEST_PREFIX "${suite_TEST_PREFIX}" NO_PRETTY_VALUES
        DISCOVERY_MODE POST_BUILD DISCOVERY_TIMEOUT 60 PROPERTIES FIXTURES_REQUIRED wine_server)
endfunction()

# The unit suites, as on Linux: the reader with the buffer it ships with
# and with the small one, over temporary files and Windows pipes, and the
# scanning paths. The system calls have a suite of their own here, against
# Windows handles.
calc16_add_reader(calc16_reader_small_buffer 61 127)
calc16_add_windows_suite(reader_tests reader_test.cpp)
target_link_libraries(reader_tests PRIVATE calc16_reader)
calc16_add_windows_suite(reader_tests_small_buffer TEST_PREFIX small_buffer: reader_test.cpp)
target_link_libraries(reader_tests_small_buffer PRIVATE calc16_reader_small_buffer)
calc16_add_windows_suite(scan_tests scan_test.cpp)
target_link_libraries(scan_tests PRIVATE calc16_reader)
calc16_add_windows_suite(sys_windows_tests windows/sys_windows_test.cpp
    ${PROJECT_SOURCE_DIR}/src/sys_windows.cpp)
target_include_directories(sys_windows_tests PRIVATE ${PROJECT_SOURCE_DIR}/src)

# Runs of calc16.exe one after another on one Windows pipe, started from the
# Windows side. The suite finds the program from its own executable, by the
# path between the two.
calc16_add_windows_suite(shared_pipe_tests windows/shared_pipe_test.cpp)
target_compile_definitions(shared_pipe_tests PRIVATE
    CALC16_FROM_SUITE="$<PATH:RELATIVE_PATH,$<TARGET_FILE:calc16>,$<TARGET_FILE_DIR:shared_pipe_tests>>")
add_dependencies(shared_pipe_tests calc16)

# The archive a Windows user unpacks, as cpack makes it.
add_test(NAME windows_package
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/windows/package_check.sh ${CMAKE_BINARY_DIR}
            ${PROJECT_SOURCE_DIR} ${CMAKE_OBJDUMP} ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(windows_package PROPERTIES FIXTURES_REQUIRED wine_server)

# The Linux end-to-end suites, run against `wine64 calc16.exe` as a Linux
# program starts it, with the streams it chooses: built by this machine's
# compiler in a project of their own (windows/linux_side), whose tests this
# run takes in, each a test here (wine:...) that needs the wine server.
# Built every time, so that an edit to a suite is never missed.
#
# wine64 is started here by setarch -R, after env's settings. Debian's
# wine64 has no preloader to reserve its address ranges before anything
# else is mapped, and the kernel puts its heap (brk) at a random place up to
# 1 GiB past the program: about one start in 5000 the heap lands where wine
# maps the shared user data (0x7ffe0000), and wine64 stops at once with
# status 1 ("failed to map the shared user data: c0000018"), which these
# suites, at thousands of runs, would meet in every other run. Without
# randomisation the heap follows the program, far below.
include(ExternalProject)
set(emulator_arguments ${CMAKE_CROSSCOMPILING_EMULATOR})
list(POP_FRONT emulator_arguments emulator_program)
list(POP_BACK emulator_arguments wine_program)
find_program(CALC16_EMULATOR_PROGRAM "${emulator_program}" REQUIRED NO_CMAKE_FIND_ROOT_PATH)
find_program(CALC16_SETARCH setarch REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(calc16_wine_command ${CALC16_EMULATOR_PROGRAM} ${emulator_arguments}
    ${CALC16_SETARCH} x86_64 -R ${wine_program} $<TARGET_FILE:calc16>)
set(calc16_linux_side_dir ${CMAKE_CURRENT_BINARY_DIR}/linux_side)
ExternalProject_Add(calc16_linux_side
    SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/windows/linux_side
    PREFIX ${calc16_linux_side_dir}
    BINARY_DIR ${calc16_linux_side_dir}/build
    CMAKE_CACHE_ARGS
        -DCMAKE_BUILD_TYPE:STRING=${CMAKE_BUILD_TYPE}
        -DCALC16_COMMAND_WORDS:STRING=${calc16_wine_command}
        -DCALC16_EXE:FILEPATH=$<TARGET_FILE:calc16>
        -DCALC16_TESTS_DIR:PATH=${CMAKE_CURRENT_SOURCE_DIR}
        -DCALC16_WERROR:BOOL=${CALC16_WERROR}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    DEPENDS calc16 calc16_wine_prefix)
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
    ${calc16_linux_side_dir}/build/CTestTestfile.cmake)
