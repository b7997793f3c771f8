// What the start-up (../../start.cpp) must know of riscv64, and its entry
// point (see ../../arch.h): the page size, the relocation a static
// position-independent link leaves, anything else to relocate, where the
// canary goes and what to note of the auxiliary vector; and _start, which
// calls start_main and ends the process with its result.
#pragma once

namespace kernel {

// The one kind of relocation a static position-independent link leaves;
// nothing else to move, and nothing to note from the auxiliary vector.
inline constexpr unsigned long page_size = 4096;         // riscv64 Linux pages are 4 KiB
inline constexpr unsigned long relative_relocation = 3;  // R_RISCV_RELATIVE
inline void relocate_more(unsigned long /*base*/, const void* /*dynamic*/) {}
inline void place_canary(unsigned long /*canary*/) {}  // __stack_chk_guard serves
inline void note_auxiliary(unsigned long /*type*/, unsigned long /*value*/) {}

}  // namespace kernel

// gp must hold __global_pointer$ before any code that the linker may have
// relaxed to address through it runs; the load itself must not be relaxed
// so, as gp is not set yet. The stack pointer is kept 16-byte aligned as
// the ABI wants it, and a zero return address marks the outermost frame.
asm(R"(
    .text
    .globl _start
    .type _start, @function
_start:
    .option push
    .option norelax
    lla gp, __global_pointer$
    .option pop
    mv a0, sp
    andi sp, sp, -16
    li ra, 0
    li s0, 0
    call start_main
    li a7, )" CALC16_NUMBER_TEXT(__NR_exit_group) R"(
    ecall
    .size _start, . - _start
)");
