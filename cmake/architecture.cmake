# The architecture the compiler targets, and what the build takes from it:
# which folder of src/linux/arch/ the target needs; the program freestanding
# there, and always hardened, configure stopping to name what a folder lacks
# for that; the Debian name of the target (for the .deb's label,
# cmake/packaging.cmake); and the emulator a cross build's tests run under.
#
# Each architecture calc16 is built for with no C library is a folder of
# src/linux/arch/, and the folders are the list of them: no other list is
# kept, and what needs one reads the folders. A folder holds the headers the
# freestanding build includes (system_calls.h and start.h: src/linux/arch.h
# says what each must answer) and arch.cmake, its facts, each one set() on a
# line:
#
#   calc16_arch_debian            Debian's names for the targets it serves;
#                                 each NAME below is one of them
#   calc16_arch_elf_machine       its programs' ELF header as readelf -h
#   calc16_arch_elf_class         says it: Machine, Class, and Data's byte
#   calc16_arch_byte_order        order (little or big)
#   calc16_arch_emulator          the static qemu-user that runs them on
#                                 another machine (qemu-<arch>-static)
#   calc16_arch_runs_natively_on  optional: the host processors (uname -m)
#                                 that run them themselves
#   calc16_arch_stack_guard       where the stack protector reads the canary
#                                 the start-up sets: default (the compiler
#                                 reads __stack_chk_guard unasked), the
#                                 options that make it read that, or
#                                 place_canary (it reads only a place of its
#                                 own, where start.h's place_canary puts it)
#   calc16_arch_hardening_options optional: other options hardening takes
#   calc16_arch_branch_protection_cpu
#                                 optional: a processor qemu emulates (-cpu)
#                                 with the branch protection those options
#                                 mark the program for, on which a test build
#                                 that branches to no landing pad
#                                 (start.h's branch_to_no_landing_pad) must
#                                 be stopped
#   calc16_arch_link_as_one_unit  optional: ON to link the program as one unit
#   calc16_arch_gp_relative_got   optional: ON where code reaches the global
#                                 offset table from gp, set 0x7ff0 past the
#                                 table's start, and _start moves the table's
#                                 local entries, up to calc16_got_end (MIPS):
#                                 the build's linker script sets gp again
#                                 where it moves the table, and defines that
#                                 end
#   calc16_arch_scan_after_code   optional: ON to link the scan's loops after
#                                 the rest of the code (its vector paths are
#                                 a large share of it), for a short run's
#                                 code to span fewer pages
#   calc16_arch_packs_relative_relocations
#                                 optional: ON where its linker packs relative
#                                 relocations (-z pack-relative-relocs), which
#                                 a test build of the start-up then tries
#   calc16_arch_variants          optional: other builds tested beside the
#                                 program, each VARIANT compiled with
#                                 calc16_arch_VARIANT_options and run on the
#                                 processor calc16_arch_VARIANT_cpu
#   calc16_arch_NAME_triple       Debian's GNU triple for NAME: its cross
#                                 compiler is <triple>-g++ (g++-<triple>)
#   calc16_arch_NAME_matches      optional: the pattern the compiler's target
#                                 (-dumpmachine, vendor left out) matches, if
#                                 not the triple itself
#   calc16_arch_NAME_sysroot      where NAME's own libraries lie
#   calc16_arch_NAME_cpu          optional: the processor its tests are
#                                 emulated on (qemu's -cpu): Debian's
#                                 baseline for NAME, or the nearest qemu has;
#                                 qemu's default, its newest, where unstated
#   calc16_arch_NAME_baseline     that baseline, as docs/building.md says it
#   calc16_arch_NAME_elf_flags    optional: a word readelf -h's Flags show
#                                 for NAME's programs and not the folder's
#                                 other names'
#
# They are read here, by tests/architectures_check.cmake (which holds the
# presets, tools/packages and docs/building.md's tables to them), and line
# by line by tests/deb_architecture.sh, bench/instructions and
# tools/hardening-package-check.sh: a value is written out, never computed.

set(calc16_architectures_dir ${PROJECT_SOURCE_DIR}/src/linux/arch)
file(GLOB calc16_folders LIST_DIRECTORIES true RELATIVE ${calc16_architectures_dir}
    ${calc16_architectures_dir}/*)
set(calc16_architecture_names "")
foreach(name IN LISTS calc16_folders)
    if(IS_DIRECTORY ${calc16_architectures_dir}/${name})
        list(APPEND calc16_architecture_names ${name})
    endif()
endforeach()
list(JOIN calc16_architecture_names ", " calc16_architecture_list)

# calc16_read_architecture(NAME): the facts of src/linux/arch/NAME/, as the
# calc16_arch_ variables of the caller's scope, none left from another's.
macro(calc16_read_architecture name)
    get_cmake_property(calc16_variables VARIABLES)
    foreach(calc16_variable IN LISTS calc16_variables)
        if(calc16_variable MATCHES "^calc16_arch_")
            unset(${calc16_variable})
        endif()
    endforeach()
    if(EXISTS ${calc16_architectures_dir}/${name}/arch.cmake)
        include(${calc16_architectures_dir}/${name}/arch.cmake)
    endif()
endmacro()

# The target, as the compiler names it, its vendor part (x86_64-pc-...)
# left out, and Debian's name for it from the folders' facts.
set(calc16_target ${CMAKE_CXX_COMPILER_TARGET})
if(NOT calc16_target)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
        OUTPUT_VARIABLE calc16_target OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
string(REGEX REPLACE "^([^-]+)-[^-]+-linux-" "\\1-linux-" calc16_gnu_target "${calc16_target}")
# calc16_find_debian_name(NAME FOLDER): that name, and the folder that
# serves it.
function(calc16_find_debian_name out folder)
    set(found "")
    set(found_in "")
    foreach(name IN LISTS calc16_architecture_names)
        calc16_read_architecture(${name})
        foreach(debian IN LISTS calc16_arch_debian)
            set(pattern "${calc16_arch_${debian}_matches}")
            if(NOT pattern)
                string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" pattern
                    "${calc16_arch_${debian}_triple}")
            endif()
            if(NOT found AND pattern AND calc16_gnu_target MATCHES "^${pattern}$")
                set(found ${debian})
                set(found_in ${name})
            endif()
        endforeach()
    endforeach()
    set(${out} "${found}" PARENT_SCOPE)
    set(${folder} "${found_in}" PARENT_SCOPE)
endfunction()
calc16_find_debian_name(calc16_target_debian_name calc16_named_folder)

# Linux on an architecture with a folder, built by GCC or Clang, can run
# calc16 with no C library at all: its own entry point and system calls,
# and so a start-up near what the kernel alone costs. Which folder the
# target needs is asked of the compiler, not read from
# CMAKE_SYSTEM_PROCESSOR, which uname -m, CMake and packaging tools each
# spell their own way (armv7l for any ARM, mips64 for mips64el, armv8l for
# 32-bit ARM on a 64-bit kernel): each folder's system_calls.h stops the
# build where the compiler targets another architecture, so the probe
# compiles each with the flags the program is built with, and the one that
# compiles is the target's; the folder whose facts name the compiler's
# target is tried first. Where none compiles, calc16 is built on the C
# library. The answer is kept until the compiler, its flags or a header
# change.
set(calc16_architecture "")
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
    set(probe_key "${CMAKE_CXX_COMPILER};${CMAKE_CXX_COMPILER_TARGET};${CMAKE_SYSROOT};${CMAKE_CXX_FLAGS}")
    foreach(name IN LISTS calc16_architecture_names)
        set(header ${calc16_architectures_dir}/${name}/system_calls.h)
        if(EXISTS ${header})
            file(SHA1 ${header} hash)
            list(APPEND probe_key ${name}=${hash})
        else()
            message(WARNING "calc16: src/linux/arch/${name}/ has no system_calls.h, so no target "
                "is ever found to be ${name}'s (src/linux/arch.h says what the folder holds)")
        endif()
    endforeach()
    if(NOT "${probe_key}" STREQUAL "${calc16_architecture_probe_key}")
        set(found "")
        # Compiled, not linked. Never link-time optimised either
        # (distributions build with -flto=auto), which would leave any
        # assembly unassembled.
        set(saved_target_type "${CMAKE_TRY_COMPILE_TARGET_TYPE}")
        set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
        set(order ${calc16_named_folder} ${calc16_architecture_names})
        list(REMOVE_DUPLICATES order)
        foreach(name IN LISTS order)
            if(NOT EXISTS ${calc16_architectures_dir}/${name}/system_calls.h)
                continue()
            endif()
            try_compile(fits
                SOURCE_FROM_CONTENT probe.cpp "#include \"linux/arch.h\"\n"
                COMPILE_DEFINITIONS -fno-lto
                    "-DCALC16_ARCH_SYSTEM_CALLS=\"linux/arch/${name}/system_calls.h\""
                    "-DCALC16_ARCH_START=\"linux/arch/${name}/start.h\""
                CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${PROJECT_SOURCE_DIR}/src"
                CXX_STANDARD 20
                NO_CACHE)
            if(fits)
                set(found ${name})
                break()
            endif()
        endforeach()
        set(CMAKE_TRY_COMPILE_TARGET_TYPE "${saved_target_type}")
        set(calc16_architecture_probed "${found}" CACHE INTERNAL "the folder of src/linux/arch/ the compiler's target needs")
        set(calc16_architecture_probe_key "${probe_key}" CACHE INTERNAL "what the probe asked")
    endif()
    set(calc16_architecture ${calc16_architecture_probed})
endif()
set(calc16_freestanding_supported OFF)
if(calc16_architecture)
    set(calc16_freestanding_supported ON)
    # For every target here that builds the freestanding system calls.
    add_compile_definitions(
        CALC16_ARCH_SYSTEM_CALLS="linux/arch/${calc16_architecture}/system_calls.h"
        CALC16_ARCH_START="linux/arch/${calc16_architecture}/start.h")
    calc16_read_architecture(${calc16_architecture})
endif()
option(CALC16_FREESTANDING
    "Build calc16 with no C library (Linux on ${calc16_architecture_list})"
    ${calc16_freestanding_supported})
if(CALC16_FREESTANDING AND NOT calc16_freestanding_supported)
    message(FATAL_ERROR
        "CALC16_FREESTANDING needs Linux on ${calc16_architecture_list}, and GCC or Clang: "
        "no system_calls.h in src/linux/arch/ compiles for this compiler's target")
endif()

# The program with no C library is built as a distribution builds its
# programs, on every architecture: a static position-independent executable,
# which the kernel maps at a random address and whose own start-up applies
# its relocations, makes them read-only (RELRO, every address bound at once)
# and sets the stack protector's canary from the kernel's random bytes
# (src/linux/start.cpp); code and constants on pages of their own, nothing
# both writable and executable; and the options the folder's facts add
# (the control-flow protection marks: -fcf-protection on x86-64,
# -mbranch-protection on aarch64). These flags come after any the builder
# gives, so that none undoes them. Configure stops where the folder does not
# give what that needs, naming each thing missing: the facts, the
# start-up's answers in start.h, and a stack protector that reads the
# canary the start-up sets.

# calc16_problem(TEXT...): one more thing the folder lacks, said in the
# pieces given.
macro(calc16_problem)
    string(CONCAT calc16_text ${ARGN})
    list(APPEND problems "${calc16_text}")
endmacro()
if(CALC16_FREESTANDING)
    set(calc16_folder src/linux/arch/${calc16_architecture})
    set(problems "")
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${calc16_folder}/arch.cmake)
        calc16_problem("${calc16_folder}/arch.cmake, the architecture's facts, is missing")
    else()
        set(missing "")
        foreach(fact debian elf_machine elf_class byte_order emulator stack_guard)
            if(NOT DEFINED calc16_arch_${fact})
                list(APPEND missing calc16_arch_${fact})
            endif()
        endforeach()
        foreach(debian IN LISTS calc16_arch_debian)
            foreach(fact triple sysroot)
                if(NOT DEFINED calc16_arch_${debian}_${fact})
                    list(APPEND missing calc16_arch_${debian}_${fact})
                endif()
            endforeach()
        endforeach()
        if(missing)
            list(JOIN missing ", " missing)
            calc16_problem("${calc16_folder}/arch.cmake gives no ${missing} (cmake/architecture.cmake says what each is)")
        endif()
    endif()
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${calc16_folder}/start.h)
        calc16_problem("${calc16_folder}/start.h, the start-up's answers and _start, is missing")
    endif()

    set(guard_options "")
    if(NOT calc16_arch_stack_guard MATCHES "^(default|place_canary)$")
        set(guard_options ${calc16_arch_stack_guard})
    endif()
    # What the start-up asks of start.h (src/linux/arch.h), and the canary
    # the compiler's protected code reads, asked of the compiler once for
    # these files and flags.
    set(key "${probe_key};${calc16_arch_stack_guard}")
    foreach(file start.h arch.cmake)
        if(EXISTS ${PROJECT_SOURCE_DIR}/${calc16_folder}/${file})
            file(SHA1 ${PROJECT_SOURCE_DIR}/${calc16_folder}/${file} hash)
            list(APPEND key ${hash})
        endif()
    endforeach()
    if(NOT problems AND NOT "${key}" STREQUAL "${calc16_hardening_probe_key}")
        set(saved_target_type "${CMAKE_TRY_COMPILE_TARGET_TYPE}")
        set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
        set(arch_definitions -fno-lto -fPIE -fstack-protector-all ${guard_options}
            "-DCALC16_ARCH_SYSTEM_CALLS=\"linux/arch/${calc16_architecture}/system_calls.h\""
            "-DCALC16_ARCH_START=\"linux/arch/${calc16_architecture}/start.h\"")
        set(entry "#define CALC16_ENTRY_POINT\n#include \"linux/arch.h\"\n")
        # Each answer as an expression start.cpp's use of it would make,
        # named by its type, so that one missing fails alone.
        set(answers
            "page_size=kernel::page_size"
            "relative_relocation=kernel::relative_relocation"
            "relocate_more=kernel::relocate_more(0, nullptr)"
            "place_canary=kernel::place_canary(0)"
            "note_auxiliary=kernel::note_auxiliary(0, 0)")
        # A protected function, to see which canary the compiler's code
        # reads.
        set(protected "void take(char*);\nint probe() { char bytes[64]; take(bytes); return bytes[0]; }\n")
        set(source "${entry}${protected}")
        foreach(answer IN LISTS answers)
            string(REGEX MATCH "^([^=]*)=(.*)$" answer "${answer}")
            string(APPEND source "decltype(${CMAKE_MATCH_2})* ${CMAKE_MATCH_1}_answer = nullptr;\n")
        endforeach()
        set(library ${PROJECT_BINARY_DIR}/CMakeFiles/calc16_hardening_probe.a)
        try_compile(compiles SOURCE_FROM_CONTENT probe.cpp "${source}"
            COMPILE_DEFINITIONS ${arch_definitions}
            CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${PROJECT_SOURCE_DIR}/src"
            CXX_STANDARD 20 COPY_FILE ${library} NO_CACHE)
        if(compiles)
            # __stack_chk_guard, unless the folder says the compiler reads a
            # place of its own.
            if(NOT calc16_arch_stack_guard STREQUAL "place_canary" AND CMAKE_NM)
                execute_process(COMMAND ${CMAKE_NM} ${library} OUTPUT_VARIABLE symbols ERROR_QUIET)
                if(NOT symbols MATCHES "__stack_chk_guard")
                    calc16_problem("the stack protector's code reads its canary elsewhere "
                        "than __stack_chk_guard, which the start-up sets, though ${calc16_folder}/arch.cmake's "
                        "calc16_arch_stack_guard says ${calc16_arch_stack_guard}: where the compiler's "
                        "default is the thread pointer's block, the fact is the option that makes it "
                        "read the global (-mstack-protector-guard=global), or place_canary where the "
                        "compiler has none, with a place_canary in start.h that puts the canary where "
                        "the compiler reads it")
                endif()
            endif()
            file(REMOVE ${library})
        else()
            # What failed, each asked alone.
            try_compile(compiles SOURCE_FROM_CONTENT probe.cpp "${entry}"
                COMPILE_DEFINITIONS ${arch_definitions}
                CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${PROJECT_SOURCE_DIR}/src"
                CXX_STANDARD 20 OUTPUT_VARIABLE output NO_CACHE)
            if(NOT compiles)
                string(REGEX MATCHALL "[^\n]*[Ee]rror[^\n]*" errors "${output}")
                list(JOIN errors "\n    " errors)
                calc16_problem("${calc16_folder}/start.h does not compile for this target "
                    "with the hardening's options (${guard_options}):\n    ${errors}")
            else()
                set(unanswered "")
                foreach(answer IN LISTS answers)
                    string(REGEX MATCH "^([^=]*)=(.*)$" answer "${answer}")
                    try_compile(answered SOURCE_FROM_CONTENT probe.cpp
                        "${entry}decltype(${CMAKE_MATCH_2})* answer = nullptr;\n"
                        COMPILE_DEFINITIONS ${arch_definitions}
                        CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${PROJECT_SOURCE_DIR}/src"
                        CXX_STANDARD 20 NO_CACHE)
                    if(NOT answered)
                        list(APPEND unanswered kernel::${CMAKE_MATCH_1})
                    endif()
                endforeach()
                if(unanswered)
                    list(JOIN unanswered ", " unanswered)
                    calc16_problem("${calc16_folder}/start.h does not answer ${unanswered}, which "
                        "src/linux/start.cpp asks (src/linux/arch.h says what each is)")
                endif()
            endif()
        endif()
        set(CMAKE_TRY_COMPILE_TARGET_TYPE "${saved_target_type}")
        if(NOT problems)
            set(calc16_hardening_probe_key "${key}" CACHE INTERNAL "what the hardening probe asked")
        endif()
    endif()
    if(problems)
        list(JOIN problems "\n  " problems)
        message(FATAL_ERROR "calc16: the freestanding program is built hardened, and for "
            "${calc16_architecture} that lacks:\n  ${problems}\n"
            "(docs/building.md, Adding an architecture; or configure with "
            "-DCALC16_FREESTANDING=OFF to build on the C library)")
    endif()
    message(STATUS "calc16: freestanding, no C library: the compiler targets ${calc16_architecture} (${calc16_folder}/)")
elseif(calc16_freestanding_supported)
    message(STATUS "calc16: on the C library, as CALC16_FREESTANDING=OFF asks (the compiler targets ${calc16_architecture})")
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    message(STATUS "calc16: on the C library: no folder of src/linux/arch/ fits this compiler's target")
endif()

set(calc16_hardening_compile_options -fPIE -fstack-protector-strong ${guard_options}
    ${calc16_arch_hardening_options})
# A static position-independent executable, spelt out for the linker as
# the compilers' -static-pie would (which not every target's driver
# knows): no interpreter, and the relocations left for the start-up. The
# linker itself is told -pie: the compilers' own -pie means nothing beside
# -static, which a builder's flags may hold too (GCC's driver then passes
# the linker none, Clang calls it unused). -fPIE as well, as GCC asks of a
# position-independent link, for the code a link-time optimised build
# generates there.
set(calc16_hardening_link_options -fPIE -static -Wl,-pie -Wl,--no-dynamic-linker -Wl,-z,text
    -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack -Wl,-z,separate-code)

# A cross build runs its tests under the architecture's emulator, on its
# baseline processor and with its libraries, where nobody has named another
# (CMAKE_CROSSCOMPILING_EMULATOR, from the builder or a toolchain file):
# a packager's dpkg-buildpackage -a <arch>, which passes none, as much as
# the cross presets. None where this machine runs the target's programs
# itself. qemu emulates its newest processor unless told otherwise, under
# which an instruction the architecture's oldest processors lack would pass
# unseen; CALC16_EMULATOR_CPU names another.
set(CALC16_EMULATOR_CPU "" CACHE STRING
    "The processor a cross build's tests are emulated on (qemu -cpu); empty: the architecture's baseline, from its folder's arch.cmake")
set(calc16_emulator_cpu "")
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR AND calc16_architecture)
    set(calc16_emulated ${calc16_target_debian_name})
    if(NOT calc16_emulated IN_LIST calc16_arch_debian)
        list(GET calc16_arch_debian 0 calc16_emulated)
    endif()
    if(CMAKE_HOST_SYSTEM_PROCESSOR IN_LIST calc16_arch_runs_natively_on)
        message(STATUS "calc16: this ${CMAKE_HOST_SYSTEM_PROCESSOR} machine runs ${calc16_architecture}'s programs itself: the tests need no emulator")
    elseif(calc16_arch_emulator)
        # The static one: with no libraries of its own to load and
        # relocate, it starts about 4.5 ms sooner than qemu-user's, and the
        # end-to-end tests start it thousands of times.
        find_program(CALC16_ARCH_EMULATOR ${calc16_arch_emulator} NO_CMAKE_FIND_ROOT_PATH)
        mark_as_advanced(CALC16_ARCH_EMULATOR)
        if(NOT CALC16_ARCH_EMULATOR)
            message(WARNING "calc16: this cross build's tests run under ${calc16_arch_emulator} "
                "(Debian package qemu-user-static), which is not installed: every test that "
                "starts a ${calc16_architecture} program fails. Install it, or name the emulator "
                "with -DCMAKE_CROSSCOMPILING_EMULATOR=...")
        else()
            set(calc16_emulator_cpu "${CALC16_EMULATOR_CPU}")
            if(NOT calc16_emulator_cpu)
                set(calc16_emulator_cpu "${calc16_arch_${calc16_emulated}_cpu}")
            endif()
            set(CMAKE_CROSSCOMPILING_EMULATOR ${CALC16_ARCH_EMULATOR})
            if(calc16_emulator_cpu)
                list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu ${calc16_emulator_cpu})
            endif()
            # -L lets a dynamically linked program find the target's loader
            # and libraries; a static one never looks there.
            set(calc16_emulator_sysroot ${CMAKE_SYSROOT})
            if(NOT calc16_emulator_sysroot)
                set(calc16_emulator_sysroot ${calc16_arch_${calc16_emulated}_sysroot})
            endif()
            if(calc16_emulator_sysroot)
                list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -L ${calc16_emulator_sysroot})
            endif()
            list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " calc16_emulator_command)
            message(STATUS "calc16: the tests run under ${calc16_emulator_command}")
        endif()
    endif()
endif()
# The processor the tests run on, for bench/instructions to count on.
set(calc16_emulator_cpu "${calc16_emulator_cpu}" CACHE INTERNAL "the processor the tests are emulated on")
