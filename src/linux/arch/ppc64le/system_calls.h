// The system calls of 64-bit little-endian POWER Linux, as the freestanding
// build makes them (see ../../arch.h): the instruction, for the two to six
// arguments that the program's calls take, and the calls and structs that
// differ between architectures.
#pragma once

#if !(defined(__powerpc64__) && defined(__LITTLE_ENDIAN__))
#error "this header is for 64-bit little-endian POWER: the compiler targets another architecture"
#endif

namespace kernel {

// The kernel takes the call number in r0 and the arguments in r3 to r8,
// and answers in r3. On failure it sets the summary-overflow bit of cr0
// and leaves the error number positive, so the branch negates it into the
// program's convention. The kernel may change r0, r4 to r12, cr0, ctr and
// xer: the argument registers are all declared changed, the rest
// clobbered. (Under qemu-user the calls are qemu's: this list rests on the
// kernel's documented ABI, not on a run.) The memory clobber makes the
// compiler assume the kernel read or wrote any memory a pointer argument
// leads to.

inline long syscall6(long n, long a, long b, long c, long d, long e, long f) {
    register long r0 asm("r0") = n;
    register long r3 asm("r3") = a;
    register long r4 asm("r4") = b;
    register long r5 asm("r5") = c;
    register long r6 asm("r6") = d;
    register long r7 asm("r7") = e;
    register long r8 asm("r8") = f;
    asm volatile(
        "sc\n\t"
        "bns+ 1f\n\t"
        "neg %1, %1\n"
        "1:"
        : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5), "+r"(r6), "+r"(r7), "+r"(r8)
        :
        : "r9", "r10", "r11", "r12", "cr0", "ctr", "xer", "memory");
    return r3;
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

// The kernel's struct stat is fstat's; a long holds a file offset, so lseek
// takes it whole; mmap takes its arguments in registers.
using file_status = struct stat;
inline constexpr long file_status_call = __NR_fstat;
inline constexpr long seek_call = __NR_lseek;
inline constexpr offset_form seek_offset = offset_form::one_register;
inline constexpr long map_call = __NR_mmap;
inline constexpr argument_form map_arguments = argument_form::registers;

}  // namespace kernel
