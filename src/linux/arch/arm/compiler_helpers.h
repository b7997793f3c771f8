// The compiler's helpers (libgcc's) that the freestanding build on 32-bit
// ARM brings itself, or whose hooks it answers; included once, by start.h.
#pragma once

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
