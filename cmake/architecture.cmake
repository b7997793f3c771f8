# Which architecture the compiler targets, of those with a header in
# src/linux/arch/; whether calc16 is built freestanding, with no C library;
# and the compile and link options that harden the freestanding program.

# Linux on the architectures that have a header in src/linux/arch/, built
# by GCC or Clang, can run calc16 with no C library at all: its own entry
# point and system calls, and so a start-up near what the kernel alone
# costs. The headers there are the list of architectures, and nothing else
# here names them. Which one the target needs is asked of the compiler, not
# read from CMAKE_SYSTEM_PROCESSOR, which uname -m, CMake and packaging
# tools each spell their own way (armv7l for any ARM, mips64 for mips64el,
# armv8l for 32-bit ARM on a 64-bit kernel): each header stops the build
# where the compiler targets another architecture, so the probe compiles
# each, _start included (the instruction set it assumes), with the flags the
# program is built with; the one that compiles is the target's. Where none
# does, calc16 is built on the C library. The answer is kept until the
# compiler or its flags change.
set(calc16_architecture "")
set(calc16_arch_dir ${PROJECT_SOURCE_DIR}/src/linux/arch)
file(GLOB calc16_architecture_names RELATIVE ${calc16_arch_dir} ${calc16_arch_dir}/*.h)
list(TRANSFORM calc16_architecture_names REPLACE "\\.h$" "")
list(JOIN calc16_architecture_names ", " calc16_architecture_list)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
    set(probe_key "${CMAKE_CXX_COMPILER};${CMAKE_CXX_COMPILER_TARGET};${CMAKE_SYSROOT};${CMAKE_CXX_FLAGS};${calc16_architecture_names}")
    if(NOT "${probe_key}" STREQUAL "${calc16_architecture_probe_key}")
        set(found "")
        # Compiled, not linked: _start calls the program, which is not there.
        # Never link-time optimised either (distributions build with
        # -flto=auto), which would leave _start's assembly unassembled.
        set(saved_target_type "${CMAKE_TRY_COMPILE_TARGET_TYPE}")
        set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
        foreach(name IN LISTS calc16_architecture_names)
            try_compile(fits
                SOURCE_FROM_CONTENT probe.cpp "#define CALC16_ENTRY_POINT\n#include \"linux/arch.h\"\n"
                COMPILE_DEFINITIONS -fno-pie -fno-lto "-DCALC16_ARCH_HEADER=\"linux/arch/${name}.h\""
                CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${PROJECT_SOURCE_DIR}/src"
                CXX_STANDARD 20
                NO_CACHE)
            if(fits)
                set(found ${name})
                break()
            endif()
        endforeach()
        set(CMAKE_TRY_COMPILE_TARGET_TYPE "${saved_target_type}")
        set(calc16_architecture_probed "${found}" CACHE INTERNAL "the header in src/linux/arch/ the compiler's target needs")
        set(calc16_architecture_probe_key "${probe_key}" CACHE INTERNAL "what the probe asked")
    endif()
    set(calc16_architecture ${calc16_architecture_probed})
endif()
set(calc16_freestanding_supported OFF)
if(calc16_architecture)
    set(calc16_freestanding_supported ON)
    # For every target here that builds the freestanding system calls.
    add_compile_definitions(CALC16_ARCH_HEADER="linux/arch/${calc16_architecture}.h")
endif()
option(CALC16_FREESTANDING
    "Build calc16 with no C library (Linux on ${calc16_architecture_list})"
    ${calc16_freestanding_supported})
if(CALC16_FREESTANDING AND NOT calc16_freestanding_supported)
    message(FATAL_ERROR
        "CALC16_FREESTANDING needs Linux on ${calc16_architecture_list}, and GCC or Clang: "
        "no header in src/linux/arch/ compiles for this compiler's target")
endif()
if(CALC16_FREESTANDING)
    message(STATUS "calc16: freestanding, no C library: the compiler targets ${calc16_architecture} (src/linux/arch/${calc16_architecture}.h)")
elseif(calc16_freestanding_supported)
    message(STATUS "calc16: on the C library, as CALC16_FREESTANDING=OFF asks (the compiler targets ${calc16_architecture})")
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    message(STATUS "calc16: on the C library: no header in src/linux/arch/ fits this compiler's target")
endif()

# The program with no C library. Nothing here may need the C or C++
# runtime: no exceptions, RTTI or unwind tables, and every function the
# compiler may call is its own (src/linux/memory.cpp).
#
# Where its start-up is hardened (the architectures below), it is built as a
# distribution builds its programs: a static position-independent
# executable, which the kernel maps at a random address and whose own
# start-up applies its relocations, makes them read-only (RELRO, every
# address bound at once) and sets the stack protector's canary from the
# kernel's random bytes (src/linux/start.cpp); code and constants on pages
# of their own, nothing both writable and executable; and on x86-64 the
# control-flow protection marks (-fcf-protection). These flags come after
# any the builder gives, so that none undoes them. Elsewhere it is still a
# position-dependent executable with no stack protector, which the kernel
# maps and starts with nothing to set up.
set(calc16_hardened_architectures x86_64 aarch64 riscv64 ppc64le s390x i686 arm mips64el mipsel)
set(calc16_hardened OFF)
if(calc16_architecture IN_LIST calc16_hardened_architectures)
    set(calc16_hardened ON)
endif()
set(calc16_hardening_compile_options -fno-pie -fno-stack-protector)
# Two load segments rather than the linker's default four where the start-up
# is not hardened: headers, code and constants share their pages, and the
# kernel maps and faults in fewer.
set(calc16_hardening_link_options -static -Wl,-z,noseparate-code)
if(calc16_hardened)
    set(calc16_hardening_compile_options -fPIE -fstack-protector-strong)
    # The stack protector reads its canary from the global __stack_chk_guard,
    # which the start-up sets: on x86 and POWER the compiler's default is the
    # thread pointer's block, which the freestanding program never sets up
    # (s390x has no other way, and gets a block of its own).
    if(calc16_architecture MATCHES "^(x86_64|i686|ppc64le)$")
        list(APPEND calc16_hardening_compile_options -mstack-protector-guard=global)
    endif()
    if(calc16_architecture STREQUAL "x86_64")
        list(APPEND calc16_hardening_compile_options -fcf-protection)
    endif()
    # A static position-independent executable, spelt out for the linker as
    # the compilers' -static-pie would (which not every target's driver
    # knows): no interpreter, and the relocations left for the start-up.
    set(calc16_hardening_link_options -static -Wl,-pie -Wl,--no-dynamic-linker -Wl,-z,text
        -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack -Wl,-z,separate-code)
endif()
