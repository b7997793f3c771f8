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

# A server left running (by a run that was stopped before its end, or one
# beside this) answers 2 to -p and serves this run as well. The server, and
# the services that wine's first program starts (wineboot here), live on
# after the test, and take the standard streams of whoever started them:
# theirs must be /dev/null, or ctest would wait for them to end before it
# saw the end of a test's output.
add_test(NAME wine_server_start
    COMMAND ${CMAKE_COMMAND} -E env ${calc16_wine_environment}
            sh -c "\"$0\" -p >/dev/null 2>&1 </dev/null
                   status=$?; [ $status -eq 0 ] || [ $status -eq 2 ] || exit $status
                   exec \"$@\" wineboot >/dev/null 2>&1 </dev/null"
            ${CALC16_WINESERVER} ${CMAKE_CROSSCOMPILING_EMULATOR})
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
calc16_add_reader(calc16_reader_small_buffer FIRST_READ_SIZE 13 BUFFER_SIZE 61 WIDE_BUFFER_SIZE 127)
calc16_add_windows_suite(reader_tests reader_test.cpp)
target_link_libraries(reader_tests PRIVATE calc16_reader)
calc16_add_windows_suite(reader_tests_small_buffer TEST_PREFIX small_buffer: reader_test.cpp)
target_link_libraries(reader_tests_small_buffer PRIVATE calc16_reader_small_buffer)
calc16_add_windows_suite(scan_tests scan_test.cpp)
target_link_libraries(scan_tests PRIVATE calc16_reader)
calc16_add_windows_suite(sys_windows_tests windows/sys_windows_test.cpp
    ${PROJECT_SOURCE_DIR}/src/sys_windows.cpp)
target_include_directories(sys_windows_tests PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(sys_windows_tests PRIVATE ws2_32 ntdll)

# Runs of calc16.exe one after another on one Windows pipe, started from the
# Windows side. The suite finds the program from its own executable, by the
# path between the two.
calc16_add_windows_suite(shared_pipe_tests windows/shared_pipe_test.cpp)
target_link_libraries(shared_pipe_tests PRIVATE ws2_32)
target_compile_definitions(shared_pipe_tests PRIVATE
    CALC16_FROM_SUITE="$<PATH:RELATIVE_PATH,$<TARGET_FILE:calc16>,$<TARGET_FILE_DIR:shared_pipe_tests>>")
add_dependencies(shared_pipe_tests calc16)

# The archive a Windows user unpacks, as cpack makes it.
add_test(NAME windows_package
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/windows/package_check.sh ${CMAKE_BINARY_DIR}
            ${PROJECT_SOURCE_DIR} ${CMAKE_OBJDUMP} ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(windows_package PROPERTIES FIXTURES_REQUIRED wine_server)
# The same calc16.exe and ZIP from two builds in two environments.
calc16_add_reproducible_test(reproducible_zip ARTEFACTS ZIP)
# No Debian architecture is Windows: cpack -G DEB says it cannot label
# the package rather than label it for the machine that builds.
add_test(NAME deb_unlabelled
    COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake -G DEB
            -B ${CMAKE_BINARY_DIR}/deb-unlabelled)
set_tests_properties(deb_unlabelled PROPERTIES
    PASS_REGULAR_EXPRESSION "no Debian architecture is known for the target[ \n]+'x86_64-w64-mingw32'")

# bench/wine at tiny sizes, so that the Windows benchmark cannot rot: in
# the build's prefix, with the run's wine server.
add_test(NAME bench_wine_smoke
    COMMAND ${CMAKE_COMMAND} -E env ${calc16_wine_environment}
            sh ${PROJECT_SOURCE_DIR}/bench/wine --quick $<TARGET_FILE:calc16>)
set_tests_properties(bench_wine_smoke PROPERTIES FIXTURES_REQUIRED wine_server)

# The Windows build's own sources under the same static analysis as the
# Linux ones. clang finds mingw-w64's C headers itself but not its C++
# library, whose directory carries the thread model's name: it is given the
# directories that the compiler itself searches.
find_program(CALC16_CLANG_TIDY clang-tidy REQUIRED)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -E -x c++ -v -
    INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE compiler_search COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^ \n]*/include/c\\+\\+[^ \n]*" cxx_include_dirs "${compiler_search}")
set(tidy_arguments ${CALC16_CLANG_TIDY} --quiet)
foreach(dir IN LISTS cxx_include_dirs)
    list(APPEND tidy_arguments --extra-arg=-isystem${dir})
endforeach()
set(analysed main.cpp operand_reader.cpp input.cpp sys_windows.cpp)
list(TRANSFORM analysed PREPEND ${PROJECT_SOURCE_DIR}/src/)
# Each translation unit once (clang_tidy.cmake); among the longest tests, so
# started first.
add_test(NAME clang_tidy_windows
    COMMAND ${CMAKE_COMMAND} "-DTIDY=${tidy_arguments}" -DBUILD=${CMAKE_BINARY_DIR}
            -DNAME=clang_tidy_windows "-DFILES=${analysed}"
            -P ${CMAKE_CURRENT_SOURCE_DIR}/clang_tidy.cmake)
set_tests_properties(clang_tidy_windows PROPERTIES COST 1000)

# The Linux end-to-end suites, run against `wine64 calc16.exe` as a Linux
# program starts it, with the streams it chooses: built by this machine's
# compiler in a project of their own (windows/linux_side), whose tests this
# run takes in, each a test here (wine:...) that needs the wine server.
# Built every time, so that an edit to a suite is never missed.
include(ExternalProject)
set(emulator_arguments ${CMAKE_CROSSCOMPILING_EMULATOR})
list(POP_FRONT emulator_arguments emulator_program)
find_program(CALC16_EMULATOR_PROGRAM "${emulator_program}" REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(calc16_wine_command ${CALC16_EMULATOR_PROGRAM} ${emulator_arguments} $<TARGET_FILE:calc16>)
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
