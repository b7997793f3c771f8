// What the start-up (../../start.cpp) must know of aarch64, and its entry
// point (see ../../arch.h): the page size, the relocation a static
// position-independent link leaves, anything else to relocate, where the
// canary goes and what to note of the auxiliary vector; and _start, which
// calls start_main and ends the process with its result.
#pragma once

namespace kernel {

// The one kind of relocation a static position-independent link leaves;
// nothing else to move, and nothing to note from the auxiliary vector.
inline constexpr unsigned long page_size = 0;  // 4, 16 or 64 KiB, as the kernel was built: it tells
inline constexpr unsigned long relative_relocation = 1027;  // R_AARCH64_RELATIVE
inline void relocate_more(unsigned long /*base*/, const void* /*dynamic*/) {}
inline void place_canary(unsigned long /*canary*/) {}  // __stack_chk_guard serves
inline void note_auxiliary(unsigned long /*type*/, unsigned long /*value*/) {}

}  // namespace kernel

// The stack pointer must be 16-byte aligned for every access on AArch64;
// the kernel enters with it so, and the and keeps it so whatever happened.
// Zero frame and link registers mark the outermost frame for debuggers.
asm(R"(
    .text
    .globl _start
    .type _start, %function
_start:
    mov x29, #0
    mov x30, #0
    mov x0, sp
    mov x9, sp
    and x9, x9, #-16
    mov sp, x9
    bl start_main
    mov x8, #)" CALC16_NUMBER_TEXT(__NR_exit_group) R"(
    svc #0
    .size _start, . - _start
)");
