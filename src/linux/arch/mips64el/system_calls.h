// The system calls of 64-bit little-endian MIPS Linux with the n64 ABI
// (Debian's mips64el), as the freestanding build makes them (see
// ../../arch.h): the instruction, for the two to six arguments that the
// program's calls take, and the calls and structs that differ between
// architectures.
#pragma once

#if !(defined(__mips64) && defined(__MIPSEL__) && _MIPS_SIM == _ABI64)
#error \
    "this header is for 64-bit little-endian MIPS (n64): the compiler targets another architecture"
#endif

#include <asm/errno.h>

// MIPS numbers errors its own way, and the program compares the kernel's
// answers with the numbers the compiler's headers give: those must be the
// MIPS ones (EMSGSIZE is 90 on most architectures, 97 here).
static_assert(EMSGSIZE == 97 && EAGAIN == 11 && EINTR == 4,
              "the error numbers are MIPS's, as the kernel answers them");

namespace kernel {

// The kernel takes the call number in v0 ($2) and the arguments in a0 to a5
// ($4 to $9), and answers in v0. It reports a failure in a3 ($7): nonzero,
// with the error number positive in v0, which is negated here into the
// program's convention. It may change at, v1, t0 to t3 ($10 to $15), t8,
// t9, hi and lo: the argument registers are all declared changed, the rest
// clobbered. (Under qemu-user the calls are qemu's: this list rests on the
// kernel's documented ABI, not on a run.) The memory clobber makes the
// compiler assume the kernel read or wrote any memory a pointer argument
// leads to.
inline long syscall6(long n, long a, long b, long c, long d, long e, long f) {
    register long v0 asm("$2") = n;
    register long a0 asm("$4") = a;
    register long a1 asm("$5") = b;
    register long a2 asm("$6") = c;
    register long a3 asm("$7") = d;
    register long a4 asm("$8") = e;
    register long a5 asm("$9") = f;
    asm volatile("syscall"
                 : "+r"(v0), "+r"(a0), "+r"(a1), "+r"(a2), "+r"(a3), "+r"(a4), "+r"(a5)
                 :
                 : "$1", "$3", "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25", "hi", "lo",
                   "memory");
    return a3 != 0 ? -v0 : v0;
}

// Fewer arguments: the rest are zero, which the kernel ignores. Every
// argument register is changed by the call anyway.
inline long syscall5(long n, long a, long b, long c, long d, long e) {
    return syscall6(n, a, b, c, d, e, 0);
}

inline long syscall4(long n, long a, long b, long c, long d) {
    return syscall6(n, a, b, c, d, 0, 0);
}

inline long syscall3(long n, long a, long b, long c) {
    return syscall6(n, a, b, c, 0, 0, 0);
}

inline long syscall2(long n, long a, long b) {
    return syscall6(n, a, b, 0, 0, 0, 0);
}

// The kernel's struct stat is fstat's, and not the C library's: that one
// is 216 bytes with st_mode at 32, the kernel's 104 with st_mode at 24. A
// long holds a file offset, so lseek takes it whole; mmap takes its
// arguments in registers.
using file_status = struct stat;
inline constexpr long file_status_call = __NR_fstat;
inline constexpr long seek_call = __NR_lseek;
inline constexpr offset_form seek_offset = offset_form::one_register;
inline constexpr long map_call = __NR_mmap;
inline constexpr argument_form map_arguments = argument_form::registers;

}  // namespace kernel
