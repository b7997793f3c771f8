// What the start-up (../../start.cpp) must know of x86-64, and its entry point
// (see ../../arch.h): the page size, the relocation a static
// position-independent link leaves, anything else to relocate, where the
// canary goes and what to note of the auxiliary vector; and _start, which
// calls start_main and ends the process with its result.
#pragma once

namespace kernel {

// The one kind of relocation a static position-independent link leaves;
// nothing else to move, and nothing to note from the auxiliary vector.
inline constexpr unsigned long page_size = 4096;         // x86 pages are 4 KiB
inline constexpr unsigned long relative_relocation = 8;  // R_X86_64_RELATIVE
inline void relocate_more(unsigned long /*base*/, const void* /*dynamic*/) {}
inline void place_canary(unsigned long /*canary*/) {}  // __stack_chk_guard serves
inline void note_auxiliary(unsigned long /*type*/, unsigned long /*value*/) {}

}  // namespace kernel

// The kernel enters with a 16-byte aligned stack; the and keeps it so
// whatever happened, and the call then pushes the 8 bytes main expects to
// find. A zero frame pointer marks the outermost frame for debuggers.
asm(R"(
    .text
    .globl _start
    .type _start, @function
_start:
    xor %ebp, %ebp
    mov %rsp, %rdi
    and $-16, %rsp
    call start_main
    mov %eax, %edi
    mov $)" CALC16_NUMBER_TEXT(__NR_exit_group) R"(, %eax
    syscall
    .size _start, . - _start
)");
