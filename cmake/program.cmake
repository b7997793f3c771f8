# What every target of calc16's own shares, the reader library under the
# program, and the program on top of the C library, as built everywhere but
# where it can do without (cmake/freestanding.cmake).

# Warnings are errors in the project's own code only, and only where asked:
# a compiler newer than ours may warn about something new.
add_library(calc16_warnings INTERFACE)
target_compile_options(calc16_warnings INTERFACE -Wall -Wextra -Wpedantic -Wconversion)
if(CALC16_WERROR)
    target_compile_options(calc16_warnings INTERFACE -Werror)
endif()

# File offsets are 64 bits everywhere, 32-bit platforms included.
add_compile_definitions(_FILE_OFFSET_BITS=64)

# The reader and the system calls under it. Tests and the fuzzer build it
# again with small buffers.
if(WIN32)
    set(calc16_sys_source ${PROJECT_SOURCE_DIR}/src/sys_windows.cpp)
    # Only what the system calls need from windows.h, and no min and max
    # macros to break std::min.
    add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX)
else()
    set(calc16_sys_source ${PROJECT_SOURCE_DIR}/src/sys_libc.cpp)
endif()
set(CALC16_READER_SOURCES ${PROJECT_SOURCE_DIR}/src/operand_reader.cpp ${PROJECT_SOURCE_DIR}/src/input.cpp ${calc16_sys_source})
# calc16_add_reader(NAME [FIRST_READ_SIZE BYTES BUFFER_SIZE BYTES
# WIDE_BUFFER_SIZE BYTES]): the reader as a library, with the buffer sizes
# it ships with or those given.
function(calc16_add_reader name)
    set(sizes FIRST_READ_SIZE BUFFER_SIZE WIDE_BUFFER_SIZE)
    cmake_parse_arguments(PARSE_ARGV 1 reader "" "${sizes}" "")
    set(given 0)
    foreach(size IN LISTS sizes)
        if(DEFINED reader_${size})
            math(EXPR given "${given} + 1")
        endif()
    endforeach()
    if(reader_UNPARSED_ARGUMENTS OR NOT given MATCHES "^[03]$")
        message(FATAL_ERROR "calc16_add_reader(${name}): all three sizes or none, and nothing else")
    endif()
    add_library(${name} STATIC ${CALC16_READER_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PRIVATE calc16_warnings)
    if(CALC16_PORTABLE_SCAN)
        target_compile_definitions(${name} PUBLIC CALC16_PORTABLE_SCAN)
    endif()
    if(given EQUAL 3)
        target_compile_definitions(${name} PUBLIC
            CALC16_FIRST_READ_SIZE=${reader_FIRST_READ_SIZE}
            CALC16_INPUT_BUFFER_SIZE=${reader_BUFFER_SIZE}
            CALC16_WIDE_BUFFER_SIZE=${reader_WIDE_BUFFER_SIZE})
    endif()
endfunction()

# calc16_add_hosted_program(NAME): the program on top of the C library, as
# built everywhere but where it can do without.
function(calc16_add_hosted_program name)
    add_executable(${name} ${PROJECT_SOURCE_DIR}/src/main.cpp)
    target_link_libraries(${name} PRIVATE calc16_reader calc16_warnings)
    if(CALC16_STATIC)
        target_link_options(${name} PRIVATE -static)
    endif()
endfunction()
