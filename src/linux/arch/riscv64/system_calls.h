// The system calls of riscv64 Linux, as the freestanding build makes them (see
// ../../arch.h): the instruction, for the two to six arguments that the
// program's calls take, and the calls and structs that differ between
// architectures.
#pragma once

#if !(defined(__riscv) && __riscv_xlen == 64)
#error "this header is for riscv64: the compiler targets another architecture"
#endif

namespace kernel {

// The kernel takes the call number in a7 and the arguments in a0 to a5,
// and answers in a0; no other register changes. Each value is pinned to
// its register by declaring it there. The memory clobber makes the
// compiler assume the kernel read or wrote any memory a pointer argument
// leads to.

inline long syscall2(long n, long a, long b) {
    register long a7 asm("a7") = n;
    register long a0 asm("a0") = a;
    register long a1 asm("a1") = b;
    asm volatile("ecall" : "+r"(a0) : "r"(a7), "r"(a1) : "memory");
    return a0;
}

inline long syscall3(long n, long a, long b, long c) {
    register long a7 asm("a7") = n;
    register long a0 asm("a0") = a;
    register long a1 asm("a1") = b;
    register long a2 asm("a2") = c;
    asm volatile("ecall" : "+r"(a0) : "r"(a7), "r"(a1), "r"(a2) : "memory");
    return a0;
}

inline long syscall4(long n, long a, long b, long c, long d) {
    register long a7 asm("a7") = n;
    register long a0 asm("a0") = a;
    register long a1 asm("a1") = b;
    register long a2 asm("a2") = c;
    register long a3 asm("a3") = d;
    asm volatile("ecall" : "+r"(a0) : "r"(a7), "r"(a1), "r"(a2), "r"(a3) : "memory");
    return a0;
}

inline long syscall5(long n, long a, long b, long c, long d, long e) {
    register long a7 asm("a7") = n;
    register long a0 asm("a0") = a;
    register long a1 asm("a1") = b;
    register long a2 asm("a2") = c;
    register long a3 asm("a3") = d;
    register long a4 asm("a4") = e;
    asm volatile("ecall" : "+r"(a0) : "r"(a7), "r"(a1), "r"(a2), "r"(a3), "r"(a4) : "memory");
    return a0;
}

inline long syscall6(long n, long a, long b, long c, long d, long e, long f) {
    register long a7 asm("a7") = n;
    register long a0 asm("a0") = a;
    register long a1 asm("a1") = b;
    register long a2 asm("a2") = c;
    register long a3 asm("a3") = d;
    register long a4 asm("a4") = e;
    register long a5 asm("a5") = f;
    asm volatile("ecall"
                 : "+r"(a0)
                 : "r"(a7), "r"(a1), "r"(a2), "r"(a3), "r"(a4), "r"(a5)
                 : "memory");
    return a0;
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
