# The freestanding program: what it adds to the linker's own script, the
# settings its objects are compiled with (the hardening's among them,
# cmake/architecture.cmake), and its link, with no C library and its own
# entry point (src/linux/start.cpp).

# What the program adds to the linker's own script. The constants
# join the headers' read-only segment rather than having one of their own
# after the code: three load segments rather than four, and one page fault
# less a run. And the start-up finds its relocations between symbols the
# link defines, for each form the linker's script has a section for (RELA,
# REL, RELR: which ones, and their names, differ between architectures and
# binutils releases, so the script itself is asked), rather than by walking
# the dynamic section. A form it has none for is an empty range. Where the
# script puts the global offset table after the RELRO region (riscv64 and
# MIPS with binutils 2.40), its own rule for it moves inside, after
# .data.rel.ro, so that the entries the start-up relocates are protected.
if(CALC16_FREESTANDING)
    set(key "${CMAKE_CXX_COMPILER};${CMAKE_CXX_COMPILER_TARGET};${CMAKE_SYSROOT};${CMAKE_CXX_FLAGS};${CMAKE_EXE_LINKER_FLAGS}")
    if(NOT "${key}" STREQUAL "${calc16_relocation_sections_key}" OR NOT DEFINED calc16_late_got_rule)
        # Linked as the program is (the script differs with -z relro and
        # -z separate-code), with no entry point, which the linker only
        # warns about.
        try_compile(linked
            SOURCE_FROM_CONTENT probe.cpp "int probe;\n"
            LINK_OPTIONS ${calc16_hardening_link_options} -nostdlib -Wl,--verbose
            OUTPUT_VARIABLE script
            NO_CACHE)
        string(REGEX MATCH "DATA_SEGMENT_RELRO_END.*\n[ \t]*(\\.got[ \t]*:[^\n]*)" late_got "${script}")
        set(calc16_late_got_rule "${CMAKE_MATCH_1}" CACHE INTERNAL "the script's rule for a global offset table after RELRO")
        set(found "")
        foreach(form rela rel relr)
            if(script MATCHES "\n[ \t]*\\.${form}\\.dyn[ \t]*:")
                list(APPEND found ${form})
            endif()
        endforeach()
        if(NOT found)
            message(FATAL_ERROR "calc16: the linker shows no default script with a .rela.dyn, "
                ".rel.dyn or .relr.dyn section, which the hardened start-up needs to find its "
                "relocations (GNU ld does; configure with CALC16_FREESTANDING=OFF otherwise)")
        endif()
        set(calc16_relocation_sections "${found}" CACHE INTERNAL "the relocation sections the linker's script has")
        set(calc16_relocation_sections_key "${key}" CACHE INTERNAL "what that probe asked")
    endif()
    string(CONCAT script "/* Added to the linker's own script (-T with INSERT). */\n"
        "SECTIONS\n{\n"
        "  .rodata : { *(.rodata .rodata.* .gnu.linkonce.r.*) }\n"
        "  .eh_frame : { KEEP (*(.eh_frame)) }\n"
        "}\nINSERT BEFORE .init;\n")
    # The scan's loops, which only a long run reaches, go after the rest of
    # the code where the folder asks it, as where its vector paths are a
    # third of the code: what a short run touches then spans fewer pages,
    # and straddles the kernel's fault-around window of 64 KiB, at the
    # random base, in fewer runs (each time a page fault more).
    if(calc16_arch_scan_after_code)
        string(APPEND script "SECTIONS\n{\n  .text.scan : { *(.text._ZN4scan*) }\n}\nINSERT AFTER .text;\n")
    endif()
    if(calc16_late_got_rule)
        string(APPEND script "SECTIONS\n{\n  ${calc16_late_got_rule}\n}\nINSERT AFTER .data.rel.ro;\n")
    endif()
    # Where the folder's facts say code reaches the table from gp, which the
    # linker's script sets 0x7ff0 past where it put the table, gp is set
    # again for where it is now; and _start, which moves the table's local
    # entries, is given its end (calc16_got_end).
    if(calc16_arch_gp_relative_got)
        string(APPEND script "SECTIONS\n{\n  HIDDEN(_gp = ADDR(.got) + 0x7ff0);\n}\nINSERT AFTER .lit4;\n"
            "PROVIDE_HIDDEN(calc16_got_end = ADDR(.got) + SIZEOF(.got));\n")
    endif()
    foreach(form rela rel relr)
        if(form IN_LIST calc16_relocation_sections)
            string(APPEND script "PROVIDE_HIDDEN(calc16_${form} = ADDR(.${form}.dyn));\n"
                "PROVIDE_HIDDEN(calc16_${form}_end = ADDR(.${form}.dyn) + SIZEOF(.${form}.dyn));\n")
        else()
            string(APPEND script "PROVIDE_HIDDEN(calc16_${form} = ADDR(.text));\n"
                "PROVIDE_HIDDEN(calc16_${form}_end = ADDR(.text));\n")
        endif()
    endforeach()
    set(calc16_linker_script ${PROJECT_BINARY_DIR}/hardened.ld)
    file(CONFIGURE OUTPUT ${calc16_linker_script} CONTENT "${script}")
    list(APPEND calc16_hardening_link_options -Wl,-T,${calc16_linker_script})
endif()

# calc16_freestanding_settings(TARGET): what the freestanding program's
# targets are compiled with. Nothing here may need the C or C++ runtime: no
# exceptions, RTTI or unwind tables, and every function the compiler may
# call is its own (src/linux/memory.cpp).
function(calc16_freestanding_settings target)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PRIVATE calc16_warnings)
    if(CALC16_PORTABLE_SCAN)
        target_compile_definitions(${target} PRIVATE CALC16_PORTABLE_SCAN)
    endif()
    # Where the architecture's facts ask it (MIPS, whose position-independent
    # code reaches a function it does not know to be in the same file
    # through an entry of the global offset table of its own, which the
    # start-up moves one by one, and calls it with more steps than a local
    # one), the program is linked as one unit: its functions are all local,
    # and their addresses come from the table's few page entries.
    if(calc16_arch_link_as_one_unit)
        set_property(TARGET ${target} PROPERTY INTERPROCEDURAL_OPTIMIZATION ON)
    endif()
    target_compile_options(${target} PRIVATE
        ${calc16_hardening_compile_options}
        -fno-exceptions -fno-rtti
        -fno-asynchronous-unwind-tables -fno-unwind-tables
        -ffunction-sections -fdata-sections)
endfunction()
# calc16_add_freestanding_objects(NAME): the program's objects but its entry
# point, compiled once for every program built from them (the test builds
# that check the start-up differ from calc16 only in start.cpp), in a
# library of their own (a test builds them for another processor too).
function(calc16_add_freestanding_objects name)
    add_library(${name} OBJECT
        ${PROJECT_SOURCE_DIR}/src/main.cpp
        ${PROJECT_SOURCE_DIR}/src/operand_reader.cpp ${PROJECT_SOURCE_DIR}/src/input.cpp
        ${PROJECT_SOURCE_DIR}/src/linux/sys.cpp
        ${PROJECT_SOURCE_DIR}/src/linux/memory.cpp)
    calc16_freestanding_settings(${name})
    # The memory functions are never link-time optimised, wherever the rest
    # is (-flto=auto from a distribution's flags, or on MIPS): nothing
    # calls them until code is generated, by which time the optimiser would
    # have dropped them as unused, and the link fails, or on MIPS binds the
    # calls to a lazy-binding stub that nothing resolves.
    set_source_files_properties(${PROJECT_SOURCE_DIR}/src/linux/memory.cpp
        PROPERTIES COMPILE_OPTIONS "-ffreestanding;-fno-lto")
endfunction()

# calc16_add_freestanding_program(NAME [OBJECTS LIBRARY]): the program from
# calc16_freestanding_objects, or from the objects library named.
function(calc16_add_freestanding_program name)
    cmake_parse_arguments(PARSE_ARGV 1 program "" OBJECTS "")
    if(program_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "calc16_add_freestanding_program(${name}): unknown ${program_UNPARSED_ARGUMENTS}")
    endif()
    set(objects calc16_freestanding_objects)
    if(program_OBJECTS)
        set(objects ${program_OBJECTS})
    endif()
    add_executable(${name} ${PROJECT_SOURCE_DIR}/src/linux/start.cpp)
    target_link_libraries(${name} PRIVATE ${objects})
    calc16_freestanding_settings(${name})
    target_link_options(${name} PRIVATE -nostdlib ${calc16_hardening_link_options}
        -Wl,--gc-sections)
    if(calc16_linker_script)
        set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${calc16_linker_script})
    endif()
    # The compiler's own helpers, where the target has no instruction for an
    # operation (counting trailing zeros on riscv64 without Zbb, division on
    # armhf, 64-bit division on i686); they call nothing of the C library
    # but armhf's zero-divisor hooks, which the program supplies. 32-bit ARM
    # without Thumb-2 takes none: the program brings its own
    # (src/linux/arch/arm/compiler_helpers.h says why).
    target_link_libraries(${name} PRIVATE gcc)
endfunction()
