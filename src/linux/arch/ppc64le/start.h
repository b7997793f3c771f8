// What the start-up (../../start.cpp) must know of 64-bit little-endian POWER,
// and its entry point (see ../../arch.h): the page size, the relocation a
// static position-independent link leaves, anything else to relocate, where
// the canary goes and what to note of the auxiliary vector; and _start, which
// calls start_main and ends the process with its result.
#pragma once

namespace kernel {

// The one kind of relocation a static position-independent link leaves;
// nothing else to move, and nothing to note from the auxiliary vector.
inline constexpr unsigned long page_size = 0;  // 4 or 64 KiB, as the kernel was built: it tells
inline constexpr unsigned long relative_relocation = 22;  // R_PPC64_RELATIVE
inline void relocate_more(unsigned long /*base*/, const void* /*dynamic*/) {}
inline void place_canary(unsigned long /*canary*/) {}  // __stack_chk_guard serves
inline void note_auxiliary(unsigned long /*type*/, unsigned long /*value*/) {}

}  // namespace kernel

// Code finds its data through the TOC pointer in r2, which the kernel does
// not set: it is computed from the code's own address, which the branch
// and link leaves in the link register. r1 is aligned to 16 and given an
// empty 32-byte frame whose zero back chain marks the outermost frame; the
// nop after the call is where the linker may restore r2.
asm(R"(
    .text
    .globl _start
    .type _start, @function
_start:
    bcl 20, 31, 1f
1:  mflr 12
    addis 2, 12, .TOC. - 1b@ha
    addi 2, 2, .TOC. - 1b@l
    mr 3, 1
    clrrdi 1, 1, 4
    li 0, 0
    stdu 0, -32(1)
    bl start_main
    nop
    li 0, )" CALC16_NUMBER_TEXT(__NR_exit_group) R"(
    sc
    .size _start, . - _start
)");
