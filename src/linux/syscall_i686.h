// The system call instruction on 32-bit x86 Linux, for the two to six
// arguments that the program's calls take.
//
// The kernel takes the call number in eax and the arguments in ebx, ecx,
// edx, esi, edi and ebp, answers in eax, and changes no other register.
// The compiler keeps ebp for itself, so the six-argument call saves it,
// loads the sixth argument into it from the stack, and puts it back. The
// memory clobber makes the compiler assume the kernel read or wrote any
// memory a pointer argument leads to.
#pragma once

namespace kernel {

inline long syscall2(long n, long a, long b) {
    long result;
    asm volatile("int $0x80" : "=a"(result) : "a"(n), "b"(a), "c"(b) : "memory");
    return result;
}

inline long syscall3(long n, long a, long b, long c) {
    long result;
    asm volatile("int $0x80" : "=a"(result) : "a"(n), "b"(a), "c"(b), "d"(c) : "memory");
    return result;
}

inline long syscall4(long n, long a, long b, long c, long d) {
    long result;
    asm volatile("int $0x80" : "=a"(result) : "a"(n), "b"(a), "c"(b), "d"(c), "S"(d) : "memory");
    return result;
}

inline long syscall5(long n, long a, long b, long c, long d, long e) {
    long result;
    asm volatile("int $0x80"
                 : "=a"(result)
                 : "a"(n), "b"(a), "c"(b), "d"(c), "S"(d), "D"(e)
                 : "memory");
    return result;
}

// f is pushed before anything else moves the stack pointer, so that its
// operand, which may itself be on the stack, is read where it is.
inline long syscall6(long n, long a, long b, long c, long d, long e, long f) {
    long result;
    asm volatile(
        "pushl %7\n\t"
        "push %%ebp\n\t"
        "mov 4(%%esp), %%ebp\n\t"
        "int $0x80\n\t"
        "pop %%ebp\n\t"
        "add $4, %%esp"
        : "=a"(result)
        : "a"(n), "b"(a), "c"(b), "d"(c), "S"(d), "D"(e), "g"(f)
        : "memory");
    return result;
}

}  // namespace kernel
