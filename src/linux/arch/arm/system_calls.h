// The system calls of 32-bit ARM (EABI) Linux, as the freestanding build
// makes them (see ../../arch.h): the instruction, for the two to six
// arguments that the program's calls take, and the calls and structs that
// differ between architectures. One folder for Debian's armhf (ARMv7-A,
// Thumb-2, hard float) and armel (ARMv5TE, ARM state, soft float) and for
// ARMv6 (-march=armv6+fp -marm): the program uses no floating point, and
// the system calls are the same EABI ones on all of them; only _start's
// instruction set differs (start.h).
#pragma once

#if !(defined(__arm__) && defined(__ARM_EABI__))
#error "this header is for 32-bit ARM (EABI): the compiler targets another architecture"
#endif

namespace kernel {

// The kernel takes the call number in r7 and the arguments in r0 to r5,
// and answers in r0; no other register changes. Each value is pinned to
// its register by declaring it there. The memory clobber makes the
// compiler assume the kernel read or wrote any memory a pointer argument
// leads to.

inline long syscall2(long n, long a, long b) {
    register long r7 asm("r7") = n;
    register long r0 asm("r0") = a;
    register long r1 asm("r1") = b;
    asm volatile("svc #0" : "+r"(r0) : "r"(r7), "r"(r1) : "memory");
    return r0;
}

inline long syscall3(long n, long a, long b, long c) {
    register long r7 asm("r7") = n;
    register long r0 asm("r0") = a;
    register long r1 asm("r1") = b;
    register long r2 asm("r2") = c;
    asm volatile("svc #0" : "+r"(r0) : "r"(r7), "r"(r1), "r"(r2) : "memory");
    return r0;
}

inline long syscall4(long n, long a, long b, long c, long d) {
    register long r7 asm("r7") = n;
    register long r0 asm("r0") = a;
    register long r1 asm("r1") = b;
    register long r2 asm("r2") = c;
    register long r3 asm("r3") = d;
    asm volatile("svc #0" : "+r"(r0) : "r"(r7), "r"(r1), "r"(r2), "r"(r3) : "memory");
    return r0;
}

inline long syscall5(long n, long a, long b, long c, long d, long e) {
    register long r7 asm("r7") = n;
    register long r0 asm("r0") = a;
    register long r1 asm("r1") = b;
    register long r2 asm("r2") = c;
    register long r3 asm("r3") = d;
    register long r4 asm("r4") = e;
    asm volatile("svc #0" : "+r"(r0) : "r"(r7), "r"(r1), "r"(r2), "r"(r3), "r"(r4) : "memory");
    return r0;
}

inline long syscall6(long n, long a, long b, long c, long d, long e, long f) {
    register long r7 asm("r7") = n;
    register long r0 asm("r0") = a;
    register long r1 asm("r1") = b;
    register long r2 asm("r2") = c;
    register long r3 asm("r3") = d;
    register long r4 asm("r4") = e;
    register long r5 asm("r5") = f;
    asm volatile("svc #0"
                 : "+r"(r0)
                 : "r"(r7), "r"(r1), "r"(r2), "r"(r3), "r"(r4), "r"(r5)
                 : "memory");
    return r0;
}

// A long has 32 bits, too few for sizes and offsets: fstat64 fills the
// kernel's struct stat64, _llseek takes the offset in two halves and writes
// the result to memory, and mmap2, the one mmap that takes its arguments in
// registers, counts its offset in pages.
using file_status = struct stat64;
inline constexpr long file_status_call = __NR_fstat64;
inline constexpr long seek_call = __NR__llseek;
inline constexpr offset_form seek_offset = offset_form::two_halves;
inline constexpr long map_call = __NR_mmap2;
inline constexpr argument_form map_arguments = argument_form::registers;

}  // namespace kernel
