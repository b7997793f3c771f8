// What the freestanding build must know of 32-bit ARM (EABI) Linux (see
// ../arch.h): the system call instruction, for the two to six arguments that
// the program's calls take, the answers that differ between architectures,
// and _start. One header for Debian's armhf (ARMv7-A, Thumb-2, hard float)
// and armel (ARMv5TE, ARM state, soft float) and for ARMv6 (-march=armv6+fp
// -marm): the program uses no floating point, and the system calls are the
// same EABI ones on all of them; only _start's instruction set differs.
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

// The one kind of relocation a static position-independent link leaves;
// pages of 4 KiB; nothing else to move or note, and __stack_chk_guard
// serves the stack protector.
inline constexpr unsigned long page_size = 4096;
inline constexpr unsigned long relative_relocation = 23;  // R_ARM_RELATIVE
inline void relocate_more(unsigned long /*base*/, const void* /*dynamic*/) {}
inline void place_canary(unsigned long /*canary*/) {}
inline void note_auxiliary(unsigned long /*type*/, unsigned long /*value*/) {}

}  // namespace kernel

#if defined(CALC16_ENTRY_POINT)
// _start is written in the instruction set the compiler uses for the rest:
// Thumb-2 where it compiles to Thumb-2 (Debian's armhf), marked a Thumb
// function for the linker to call it right; ARM state everywhere else
// (-marm, and ARMv5TE and ARMv6, whose Thumb-1 bic takes no immediate:
// "cannot honor width suffix"). start_main takes the kernel's stack pointer
// in r0; the stack pointer is aligned through a scratch register (Thumb
// cannot bic it directly) to 16, more than the ABI's 8; zero frame and link
// registers mark the outermost frame. The sequence is the same in both
// states.
#if defined(__thumb2__)
#define CALC16_ARM_STATE ".thumb\n.thumb_func"
#else
#define CALC16_ARM_STATE ".arm"
#endif
asm(R"(
    .text
    .syntax unified
    )" CALC16_ARM_STATE R"(
    .globl _start
    .type _start, %function
_start:
    movs r0, #0
    mov fp, r0
    mov lr, r0
    mov r0, sp
    bic r1, r0, #15
    mov sp, r1
    bl start_main
    movs r7, #)" CALC16_NUMBER_TEXT(__NR_exit_group) R"(
    svc #0
    .size _start, . - _start
)");
#undef CALC16_ARM_STATE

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

#if !defined(__thumb2__) && (!defined(__ARM_ARCH_ISA_THUMB) || __ARM_ARCH_ISA_THUMB < 2)
// libgcc is built for the architecture the compiler defaults to, not for
// the one -march names: Debian's armhf libgcc is ARMv7 Thumb-2 code, whose
// rbit and Thumb-2 clz an ARMv6 (the armhf compiler with -march=armv6+fp
// -marm) or ARMv5TE processor cannot run. Where the target has no Thumb-2,
// the program brings the three helpers it calls, in the target's own
// instructions, and the linker takes none of libgcc's: signed division
// (/ calls __aeabi_idiv, % calls __aeabi_idivmod, which answers the
// quotient in r0 and the remainder in r1, as a 64-bit result is returned)
// and counting a 64-bit word's trailing zeros (the word scanner). A helper
// the program comes to need beyond these comes from libgcc again: the
// freestanding program's disassembly names what it calls.
namespace kernel {

struct quotient_remainder {
    unsigned quotient;
    unsigned remainder;
};

// Shift and subtract, from the dividend's highest set bit. The remainder
// stays below the divisor, at most 2^31 for a signed one, so its shift
// cannot overflow. calc16 never divides by zero (main tests the divisor
// first); a zero divisor would give a quotient of all ones, not a trap.
inline quotient_remainder divide(unsigned n, unsigned d) {
    unsigned quotient = 0;
    unsigned remainder = 0;
    for (int bit = n == 0 ? -1 : 31 - __builtin_clz(n); bit >= 0; --bit) {
        remainder = (remainder << 1) | ((n >> bit) & 1U);
        if (remainder >= d) {
            remainder -= d;
            quotient |= 1U << bit;
        }
    }
    return {quotient, remainder};
}

// The quotient truncated toward zero, the remainder with the dividend's
// sign, as C++ has them.
inline quotient_remainder divide_signed(int n, int d) {
    const unsigned magnitude_n = n < 0 ? 0U - static_cast<unsigned>(n) : static_cast<unsigned>(n);
    const unsigned magnitude_d = d < 0 ? 0U - static_cast<unsigned>(d) : static_cast<unsigned>(d);
    const quotient_remainder q = divide(magnitude_n, magnitude_d);
    return {(n < 0) != (d < 0) ? 0U - q.quotient : q.quotient,
            n < 0 ? 0U - q.remainder : q.remainder};
}

}  // namespace kernel

extern "C" [[gnu::used]] int __aeabi_idiv(int n, int d) {
    return static_cast<int>(kernel::divide_signed(n, d).quotient);
}
extern "C" [[gnu::used]] unsigned long long __aeabi_idivmod(int n, int d) {
    const kernel::quotient_remainder q = kernel::divide_signed(n, d);
    return static_cast<unsigned long long>(q.remainder) << 32 | q.quotient;
}
extern "C" [[gnu::used]] int __ctzdi2(unsigned long long word) {
    const auto low = static_cast<unsigned>(word);
    return low != 0 ? __builtin_ctz(low) : 32 + __builtin_ctz(static_cast<unsigned>(word >> 32));
}
#endif
#endif
