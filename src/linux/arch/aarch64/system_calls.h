// The system calls of aarch64 Linux, as the freestanding build makes them (see
// ../../arch.h): the instruction, for the two to six arguments that the
// program's calls take, and the calls and structs that differ between
// architectures.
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

}  // namespace kernel
