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

#if defined(CALC16_CHECK_BRANCH_TARGET)
namespace kernel {
// A test build's indirect branch to an instruction that is no landing pad:
// where the processor has BTI and the program's pages are guarded, which
// its property note asks, it faults (SIGILL); elsewhere it goes on.
inline void branch_to_no_landing_pad() {
    asm volatile("adr x16, 1f\n\tbr x16\n1:\tnop" : : : "x16");
}
}  // namespace kernel
#endif

// The stack pointer must be 16-byte aligned for every access on AArch64;
// the kernel enters with it so, and the and keeps it so whatever happened.
// Zero frame and link registers mark the outermost frame for debuggers.
// The program is built with branch protection (BTI landing pads, which its
// property note declares for every object): the kernel's entry is no
// branch, but _start begins with a landing pad as every routine does, so
// that the note holds for this one too.
asm(R"(
    .text
    .globl _start
    .type _start, %function
_start:
    bti c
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
