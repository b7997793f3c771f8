// What the freestanding build must know of 32-bit ARM (EABI) Linux (see
// ../arch.h): the system call instruction, for the two to six arguments that
// the program's calls take, the answers that differ between architectures,
// and _start.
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

#if defined(CALC16_ENTRY_POINT)
// Debian's armhf code is Thumb-2, so _start is marked a Thumb function for
// the linker to call it right. The stack pointer is aligned through a
// scratch register (Thumb cannot and it directly) to 16, more than the
// ABI's 8; zero frame and link registers mark the outermost frame.
asm(R"(
    .text
    .syntax unified
    .thumb
    .globl _start
    .type _start, %function
    .thumb_func
_start:
    movs r0, #0
    mov fp, r0
    mov lr, r0
    mov r0, sp
    bic r0, r0, #15
    mov sp, r0
    bl start_main
    movs r7, #)" CALC16_NUMBER_TEXT(__NR_exit_group) R"(
    svc #0
    .size _start, . - _start
)");

// libgcc's division routines call these on a zero divisor, and its own
// versions raise SIGFPE through the C library. calc16 never divides by
// zero (main tests the divisor first), so they only hand back the value
// the ABI passes them.
extern "C" int __aeabi_idiv0(int value) {
    return value;
}
extern "C" long long __aeabi_ldiv0(long long value) {
    return value;
}
#endif
