// What the start-up (../../start.cpp) must know of 32-bit ARM (EABI), and its
// entry point (see ../../arch.h): the page size, the relocation a static
// position-independent link leaves, anything else to relocate, where the
// canary goes and what to note of the auxiliary vector; and _start, which
// calls start_main and ends the process with its result.
#pragma once

namespace kernel {

// The one kind of relocation a static position-independent link leaves;
// pages of 4 KiB; nothing else to move or note, and __stack_chk_guard
// serves the stack protector.
inline constexpr unsigned long page_size = 4096;
inline constexpr unsigned long relative_relocation = 23;  // R_ARM_RELATIVE
inline void relocate_more(unsigned long /*base*/, const void* /*dynamic*/) {}
inline void place_canary(unsigned long /*canary*/) {}
inline void note_auxiliary(unsigned long /*type*/, unsigned long /*value*/) {}

}  // namespace kernel

// _start is written in the instruction set the compiler uses for the rest:
// Thumb-2 where it compiles to Thumb-2 (Debian's armhf), marked a Thumb
// function for the linker to call it right; ARM state everywhere else
// (-marm, and ARMv5TE and ARMv6, whose Thumb-1 bic takes no immediate:
// "cannot honor width suffix"). start_main takes the kernel's stack pointer
// in r0; the stack pointer is aligned through a scratch register (Thumb
// cannot bic it directly) to 16, more than the ABI's 8; zero frame and link
// registers mark the outermost frame. The sequence is the same in both
// states.
#if defined(__thumb2__)
#define CALC16_ARM_STATE ".thumb\n.thumb_func"
#else
#define CALC16_ARM_STATE ".arm"
#endif
asm(R"(
    .text
    .syntax unified
    )" CALC16_ARM_STATE R"(
    .globl _start
    .type _start, %function
_start:
    movs r0, #0
    mov fp, r0
    mov lr, r0
    mov r0, sp
    bic r1, r0, #15
    mov sp, r1
    bl start_main
    movs r7, #)" CALC16_NUMBER_TEXT(__NR_exit_group) R"(
    svc #0
    .size _start, . - _start
)");
#undef CALC16_ARM_STATE

// The compiler's helpers that the program brings, defined once: here, in
// the one file that includes this header.
#include "compiler_helpers.h"
