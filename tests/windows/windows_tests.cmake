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
