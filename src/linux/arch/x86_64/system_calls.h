// The system calls of x86-64 Linux, as the freestanding build makes them (see
// ../../arch.h): the instruction, for the two to six arguments that the
// program's calls take, and the calls and structs that differ between
// architectures.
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

}  // namespace kernel
