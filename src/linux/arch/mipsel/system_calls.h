// The system calls of 32-bit little-endian MIPS Linux with the o32 ABI
// (Debian's mipsel), as the freestanding build makes them (see
// ../../arch.h): the instruction, for the two to six arguments that the
// program's calls take, and the calls and structs that differ between
// architectures. Three things differ from mips64el's n64: where arguments
// 5 and 6 travel (below; a copy of n64's syscall6 still gives 42 for
// "12 30 +", but statx writes to a wild address, splice takes a wild
// length, and what follows the calculation is lost), and the argument area
// _start owes the callee and how gp is found (start.h).
#pragma once

#if !(defined(__mips__) && defined(__MIPSEL__) && _MIPS_SIM == _ABIO32)
#error \
    "this header is for 32-bit little-endian MIPS (o32): the compiler targets another architecture"
#endif

#include <asm/errno.h>

// MIPS numbers errors its own way, and the program compares the kernel's
// answers with the numbers the compiler's headers give: those must be the
// MIPS ones (EMSGSIZE is 90 on most architectures, 97 here).
static_assert(EMSGSIZE == 97 && EAGAIN == 11 && EINTR == 4,
              "the error numbers are MIPS's, as the kernel answers them");

namespace kernel {

// The kernel takes the call number in v0 ($2), the first four arguments in
// a0 to a3 ($4 to $7) and the fifth and sixth from the caller's stack, at
// sp+16 and sp+20 (o32 passes a function's fifth argument there too, above
// the 16 bytes its callee may store a0 to a3 in). It reads sp+16 to sp+31
// whatever the call, and fails with EFAULT if it cannot, so the calls with
// stack arguments move the stack pointer down 32 bytes (keeping it aligned
// to 16) and put them there. It answers in v0 and reports a failure in a3:
// nonzero, with the error number positive in v0, which is negated here into
// the program's convention. It may change at, v1, t0 to t9, hi and lo: the
// argument registers are all declared changed, the rest clobbered. (Under
// qemu-user the calls are qemu's: this list rests on the kernel's
// documented ABI, not on a run.) The memory clobber makes the compiler
// assume the kernel read or wrote any memory a pointer argument leads to.
#define CALC16_MIPS_O32_CLOBBERS                                                                \
    "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25", "hi", "lo", \
        "memory"

inline long syscall4(long n, long a, long b, long c, long d) {
    register long v0 asm("$2") = n;
    register long a0 asm("$4") = a;
    register long a1 asm("$5") = b;
    register long a2 asm("$6") = c;
    register long a3 asm("$7") = d;
    asm volatile("syscall"
                 : "+r"(v0), "+r"(a0), "+r"(a1), "+r"(a2), "+r"(a3)
                 :
                 : CALC16_MIPS_O32_CLOBBERS);
    return a3 != 0 ? -v0 : v0;
}

inline long syscall3(long n, long a, long b, long c) {
    return syscall4(n, a, b, c, 0);
}

inline long syscall2(long n, long a, long b) {
    return syscall4(n, a, b, 0, 0);
}

inline long syscall6(long n, long a, long b, long c, long d, long e, long f) {
    register long v0 asm("$2") = n;
    register long a0 asm("$4") = a;
    register long a1 asm("$5") = b;
    register long a2 asm("$6") = c;
    register long a3 asm("$7") = d;
    asm volatile(
        "addiu $sp, $sp, -32\n\t"
        "sw %[e], 16($sp)\n\t"
        "sw %[f], 20($sp)\n\t"
        "syscall\n\t"
        "addiu $sp, $sp, 32"
        : "+r"(v0), "+r"(a0), "+r"(a1), "+r"(a2), "+r"(a3)
        : [e] "r"(e), [f] "r"(f)
        : CALC16_MIPS_O32_CLOBBERS);
    return a3 != 0 ? -v0 : v0;
}

inline long syscall5(long n, long a, long b, long c, long d, long e) {
    return syscall6(n, a, b, c, d, e, 0);
}

#undef CALC16_MIPS_O32_CLOBBERS

// A long has 32 bits, too few for sizes and offsets: fstat64 fills the
// kernel's struct stat64 (fstat's struct stat has a 32-bit size, and the
// call fails with EOVERFLOW on a file past 2 GiB), _llseek takes the offset
// in two halves and writes the result to memory, and mmap2, whose sixth
// argument travels on the stack as above, counts its offset in pages.
using file_status = struct stat64;
inline constexpr long file_status_call = __NR_fstat64;
inline constexpr long seek_call = __NR__llseek;
inline constexpr offset_form seek_offset = offset_form::two_halves;
inline constexpr long map_call = __NR_mmap2;
inline constexpr argument_form map_arguments = argument_form::registers;

}  // namespace kernel
