// What the freestanding build must know of x86-64 Linux (see
// ../arch.h): the system call instruction, for the two to six arguments that
// the program's calls take, the answers that differ between architectures,
// and _start.
#pragma once

#if !defined(__x86_64__)
#error "this header is for x86-64: the compiler targets another architecture"
#endif

namespace kernel {

// The kernel takes the call number in rax and the arguments in rdi, rsi,
// rdx, r10, r8 and r9, answers in rax, and overwrites rcx and r11. The
// memory clobber makes the compiler assume the kernel read or wrote any
// memory a pointer argument leads to.

inline long syscall2(long n, long a, long b) {
    long result;
    asm volatile("syscall" : "=a"(result) : "a"(n), "D"(a), "S"(b) : "rcx", "r11", "memory");
    return result;
}

inline long syscall3(long n, long a, long b, long c) {
    long result;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(n), "D"(a), "S"(b), "d"(c)
                 : "rcx", "r11", "memory");
    return result;
}

// r10, r8 and r9 have no constraint letter of their own: each argument is
// pinned to its register by declaring it there.
inline long syscall4(long n, long a, long b, long c, long d) {
    register long r10 asm("r10") = d;
    long result;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10)
                 : "rcx", "r11", "memory");
    return result;
}

inline long syscall5(long n, long a, long b, long c, long d, long e) {
    register long r10 asm("r10") = d;
    register long r8 asm("r8") = e;
    long result;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
                 : "rcx", "r11", "memory");
    return result;
}

inline long syscall6(long n, long a, long b, long c, long d, long e, long f) {
    register long r10 asm("r10") = d;
    register long r8 asm("r8") = e;
    register long r9 asm("r9") = f;
    long result;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                 : "rcx", "r11", "memory");
    return result;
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
inline constexpr unsigned long page_size = 4096;         // x86 pages are 4 KiB
inline constexpr unsigned long relative_relocation = 8;  // R_X86_64_RELATIVE
inline void relocate_more(unsigned long /*base*/, const void* /*dynamic*/) {}
inline void place_canary(unsigned long /*canary*/) {}  // __stack_chk_guard serves
inline void note_auxiliary(unsigned long /*type*/, unsigned long /*value*/) {}

}  // namespace kernel

#if defined(CALC16_ENTRY_POINT)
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
#endif
