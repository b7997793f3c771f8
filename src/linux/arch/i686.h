// What the freestanding build must know of 32-bit x86 Linux (see
// ../arch.h): the system call instruction, for the two to six arguments that
// the program's calls take, the answers that differ between architectures,
// and _start.
#pragma once

#if !defined(__i386__)
#error "this header is for 32-bit x86: the compiler targets another architecture"
#endif

namespace kernel {

// The kernel takes the call number in eax and the arguments in ebx, ecx,
// edx, esi, edi and ebp, answers in eax, and changes no other register.
// The compiler keeps ebp for itself, so the six-argument call saves it,
// loads the sixth argument into it from the stack, and puts it back. The
// memory clobber makes the compiler assume the kernel read or wrote any
// memory a pointer argument leads to.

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
// The kernel enters with esp at argc; the and aligns it to 16, as the ABI
// wants it at each call, and the call pushes the return address main's
// frame is laid out around. A zero frame pointer marks the outermost frame.
asm(R"(
    .text
    .globl _start
    .type _start, @function
_start:
    xor %ebp, %ebp
    and $-16, %esp
    call start_main
    mov %eax, %ebx
    mov $)" CALC16_NUMBER_TEXT(__NR_exit_group) R"(, %eax
    int $0x80
    .size _start, . - _start
)");
#endif
