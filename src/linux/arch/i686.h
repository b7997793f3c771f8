// What the freestanding build must know of 32-bit x86 Linux (see
// ../arch.h): the system call instruction, for the two to six arguments that
// the program's calls take, the answers that differ between architectures,
// and _start.
#pragma once

#if !defined(__i386__)
#error "this header is for 32-bit x86: the compiler targets another architecture"
#endif

#include <asm/auxvec.h>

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
// on a virtual machine. The start-up finds the entry; until then, and where
// the kernel offers none (or a process other than calc16's own runs this
// code), it is a routine that enters by int $0x80.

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

// The one kind of relocation a static position-independent link leaves
// (the entry routine's address above among them), and nothing else to
// move. The auxiliary vector names the vDSO's system call entry, which
// replaces the routine once the relocations are applied.
inline constexpr unsigned long page_size = 4096;         // x86 pages are 4 KiB
inline constexpr unsigned long relative_relocation = 8;  // R_386_RELATIVE
inline void relocate_more(unsigned long /*base*/, const void* /*dynamic*/) {}
inline void place_canary(unsigned long /*canary*/) {}  // __stack_chk_guard serves
inline void note_auxiliary(unsigned long type, unsigned long value) {
    if (type == AT_SYSINFO) {
        system_call_entry =
            reinterpret_cast<entry_routine>(value);  // NOLINT(performance-no-int-to-ptr)
    }
}
// What the start-up writes beside the guard and the relocations' targets,
// which the start-up check finds read-only.
#define CALC16_START_UP_WORDS &kernel::system_call_entry

}  // namespace kernel

#if defined(CALC16_ENTRY_POINT)
// The kernel enters with esp at argc, then argv and the environment, each
// ended by a null pointer, then the auxiliary vector's pairs: start_main
// takes that address as its argument, and finds the system call entry
// there (note_auxiliary). The and aligns esp to 16, as the ABI wants it at
// each call, and the call pushes the return address main's frame is laid
// out around. A zero frame pointer marks the outermost frame. The exit
// enters by int $0x80, which needs no address from memory.
asm(R"(
    .text
    .globl _start
    .type _start, @function
_start:
    xor %ebp, %ebp
    mov %esp, %eax
    and $-16, %esp
    sub $12, %esp
    push %eax
    call start_main
    mov %eax, %ebx
    mov $)" CALC16_NUMBER_TEXT(__NR_exit_group) R"(, %eax
    int $0x80
    .size _start, . - _start
)");
#endif
