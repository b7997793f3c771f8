// The system calls of 32-bit x86 Linux, as the freestanding build makes them
// (see ../../arch.h): the instruction, for the two to six arguments that the
// program's calls take, and the calls and structs that differ between
// architectures.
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
//
// Each call goes through the entry the kernel offers in its vDSO
// (AT_SYSINFO), which enters by sysenter or syscall and keeps every
// register but eax, as int $0x80 does: on a 64-bit kernel int $0x80 takes
// the slow compatibility path, about ten times the cost of the call itself
// on a virtual machine. The start-up finds the entry (start.h); until
// then, and where the kernel offers none (or a process other than calc16's
// own runs this code), it is a routine that enters by int $0x80.

[[gnu::naked]] inline void enter_by_interrupt() {
    asm("int $0x80\n\tret");
}

// Among the data that is read-only once relocated (a section of its own
// under .data.rel.ro): every call jumps through it, and the start-up sets it
// before the RELRO pages are protected.
using entry_routine = void (*)();
[[gnu::section(".data.rel.ro.calc16_system_call_entry")]] inline constinit entry_routine
    system_call_entry asm("calc16_system_call_entry") = &enter_by_interrupt;

inline long syscall2(long n, long a, long b) {
    long result;
    asm volatile("call *%[entry]"
                 : "=a"(result)
                 : "a"(n), "b"(a), "c"(b), [entry] "m"(system_call_entry)
                 : "memory");
    return result;
}

inline long syscall3(long n, long a, long b, long c) {
    long result;
    asm volatile("call *%[entry]"
                 : "=a"(result)
                 : "a"(n), "b"(a), "c"(b), "d"(c), [entry] "m"(system_call_entry)
                 : "memory");
    return result;
}

inline long syscall4(long n, long a, long b, long c, long d) {
    long result;
    asm volatile("call *%[entry]"
                 : "=a"(result)
                 : "a"(n), "b"(a), "c"(b), "d"(c), "S"(d), [entry] "m"(system_call_entry)
                 : "memory");
    return result;
}

inline long syscall5(long n, long a, long b, long c, long d, long e) {
    long result;
    asm volatile("call *%[entry]"
                 : "=a"(result)
                 : "a"(n), "b"(a), "c"(b), "d"(c), "S"(d), "D"(e), [entry] "m"(system_call_entry)
                 : "memory");
    return result;
}

// f is pushed before anything else moves the stack pointer, so that its
// operand, which may itself be on the stack, is read where it is. The entry
// is pushed next, as its address may be reckoned from ebp (the base of a
// position-independent build's globals), which then takes f.
inline long syscall6(long n, long a, long b, long c, long d, long e, long f) {
    long result;
    asm volatile(
        "pushl %7\n\t"
        "pushl %[entry]\n\t"
        "push %%ebp\n\t"
        "mov 8(%%esp), %%ebp\n\t"
        "call *4(%%esp)\n\t"
        "pop %%ebp\n\t"
        "add $8, %%esp"
        : "=a"(result)
        : "a"(n), "b"(a), "c"(b), "d"(c), "S"(d), "D"(e), "g"(f), [entry] "m"(system_call_entry)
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
