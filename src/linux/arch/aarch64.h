// What the freestanding build must know of aarch64 Linux (see
// ../arch.h): the system call instruction, for the two to six arguments that
// the program's calls take, the answers that differ between architectures,
// and _start.
#pragma once

#if !defined(__aarch64__)
#error "this header is for aarch64: the compiler targets another architecture"
#endif

namespace kernel {

// The kernel takes the call number in x8 and the arguments in x0 to x5,
// and answers in x0; no other register changes. AArch64 has no constraint
// letter for a particular register, so each value is pinned to its
// register by declaring it there. The memory clobber makes the compiler
// assume the kernel read or wrote any memory a pointer argument leads to.

inline long syscall2(long n, long a, long b) {
    register long x8 asm("x8") = n;
    register long x0 asm("x0") = a;
    register long x1 asm("x1") = b;
    asm volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1) : "memory");
    return x0;
}

inline long syscall3(long n, long a, long b, long c) {
    register long x8 asm("x8") = n;
    register long x0 asm("x0") = a;
    register long x1 asm("x1") = b;
    register long x2 asm("x2") = c;
    asm volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2) : "memory");
    return x0;
}

inline long syscall4(long n, long a, long b, long c, long d) {
    register long x8 asm("x8") = n;
    register long x0 asm("x0") = a;
    register long x1 asm("x1") = b;
    register long x2 asm("x2") = c;
    register long x3 asm("x3") = d;
    asm volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3) : "memory");
    return x0;
}

inline long syscall5(long n, long a, long b, long c, long d, long e) {
    register long x8 asm("x8") = n;
    register long x0 asm("x0") = a;
    register long x1 asm("x1") = b;
    register long x2 asm("x2") = c;
    register long x3 asm("x3") = d;
    register long x4 asm("x4") = e;
    asm volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4) : "memory");
    return x0;
}

inline long syscall6(long n, long a, long b, long c, long d, long e, long f) {
    register long x8 asm("x8") = n;
    register long x0 asm("x0") = a;
    register long x1 asm("x1") = b;
    register long x2 asm("x2") = c;
    register long x3 asm("x3") = d;
    register long x4 asm("x4") = e;
    register long x5 asm("x5") = f;
    asm volatile("svc #0"
                 : "+r"(x0)
                 : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5)
                 : "memory");
    return x0;
}

// The kernel's struct stat is fstat's; a long holds a file offset, so lseek
// takes it whole; mmap takes its arguments in registers.
using file_status = struct stat;
inline constexpr long file_status_call = __NR_fstat;
inline constexpr long seek_call = __NR_lseek;
inline constexpr offset_form seek_offset = offset_form::one_register;
inline constexpr long map_call = __NR_mmap;
inline constexpr argument_form map_arguments = argument_form::registers;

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

#if defined(CALC16_ENTRY_POINT)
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
#endif
