// The system calls of s390x Linux, as the freestanding build makes them (see
// ../../arch.h): the instruction, for the two to six arguments that the
// program's calls take, and the calls and structs that differ between
// architectures.
#pragma once

#if !defined(__s390x__)
#error "this header is for s390x: the compiler targets another architecture"
#endif

namespace kernel {

// The kernel takes the call number in r1 and the arguments in r2 to r7,
// and answers in r2; no other register changes. (Under qemu-user the calls
// are qemu's: that rests on the kernel's documented ABI, not on a run.)
// Each value is pinned to its register by declaring it there. The memory
// clobber makes the compiler assume the kernel read or wrote any memory a
// pointer argument leads to.

inline long syscall2(long n, long a, long b) {
    register long r1 asm("r1") = n;
    register long r2 asm("r2") = a;
    register long r3 asm("r3") = b;
    asm volatile("svc 0" : "+d"(r2) : "d"(r1), "d"(r3) : "memory");
    return r2;
}

inline long syscall3(long n, long a, long b, long c) {
    register long r1 asm("r1") = n;
    register long r2 asm("r2") = a;
    register long r3 asm("r3") = b;
    register long r4 asm("r4") = c;
    asm volatile("svc 0" : "+d"(r2) : "d"(r1), "d"(r3), "d"(r4) : "memory");
    return r2;
}

inline long syscall4(long n, long a, long b, long c, long d) {
    register long r1 asm("r1") = n;
    register long r2 asm("r2") = a;
    register long r3 asm("r3") = b;
    register long r4 asm("r4") = c;
    register long r5 asm("r5") = d;
    asm volatile("svc 0" : "+d"(r2) : "d"(r1), "d"(r3), "d"(r4), "d"(r5) : "memory");
    return r2;
}

inline long syscall5(long n, long a, long b, long c, long d, long e) {
    register long r1 asm("r1") = n;
    register long r2 asm("r2") = a;
    register long r3 asm("r3") = b;
    register long r4 asm("r4") = c;
    register long r5 asm("r5") = d;
    register long r6 asm("r6") = e;
    asm volatile("svc 0" : "+d"(r2) : "d"(r1), "d"(r3), "d"(r4), "d"(r5), "d"(r6) : "memory");
    return r2;
}

inline long syscall6(long n, long a, long b, long c, long d, long e, long f) {
    register long r1 asm("r1") = n;
    register long r2 asm("r2") = a;
    register long r3 asm("r3") = b;
    register long r4 asm("r4") = c;
    register long r5 asm("r5") = d;
    register long r6 asm("r6") = e;
    register long r7 asm("r7") = f;
    asm volatile("svc 0"
                 : "+d"(r2)
                 : "d"(r1), "d"(r3), "d"(r4), "d"(r5), "d"(r6), "d"(r7)
                 : "memory");
    return r2;
}

// The kernel's struct stat is fstat's; a long holds a file offset, so lseek
// takes it whole; mmap takes its six arguments in memory, through one
// pointer.
using file_status = struct stat;
inline constexpr long file_status_call = __NR_fstat;
inline constexpr long seek_call = __NR_lseek;
inline constexpr offset_form seek_offset = offset_form::one_register;
inline constexpr long map_call = __NR_mmap;
inline constexpr argument_form map_arguments = argument_form::memory;

}  // namespace kernel
