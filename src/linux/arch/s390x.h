// What the freestanding build must know of s390x Linux (see
// ../arch.h): the system call instruction, for the two to six arguments that
// the program's calls take, the answers that differ between architectures,
// and _start.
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

// The one kind of relocation a static position-independent link leaves;
// nothing else to move, and nothing to note from the auxiliary vector.
inline constexpr unsigned long page_size = 4096;          // s390x pages are 4 KiB
inline constexpr unsigned long relative_relocation = 12;  // R_390_RELATIVE
inline void relocate_more(unsigned long /*base*/, const void* /*dynamic*/) {}
// The compiler reads the stack protector's canary 40 bytes into the thread
// block, whose address access registers a0 and a1 hold (high and low
// halves), with no option to read a global instead; the freestanding
// program has no threads, so a block of its own serves, kept with the
// data that is read-only once relocated (a section of its own under
// .data.rel.ro), as the guard it copies is.
[[gnu::section(
    ".data.rel.ro.calc16_thread_block")]] inline constinit unsigned long thread_block[8] = {};
inline void place_canary(unsigned long canary) {
    thread_block[5] = canary;
    const auto block = reinterpret_cast<unsigned long>(thread_block);
    asm volatile("sar %%a1, %0\n\tsar %%a0, %1" : : "d"(block), "d"(block >> 32));
}
// What the start-up writes beside the guard and the relocations' targets,
// which the start-up check finds read-only.
#define CALC16_START_UP_WORDS kernel::thread_block
inline void note_auxiliary(unsigned long /*type*/, unsigned long /*value*/) {}

}  // namespace kernel

#if defined(CALC16_ENTRY_POINT)
// The ABI wants the stack pointer r15 8-byte aligned (it is kept to 16),
// with 160 bytes below it for the callee to save registers in, and a zero
// back chain there to mark the outermost frame.
asm(R"(
    .text
    .globl _start
    .type _start, @function
_start:
    lgr %r2, %r15
    nill %r15, 0xfff0
    aghi %r15, -160
    xc 0(8, %r15), 0(%r15)
    brasl %r14, start_main
    lghi %r1, )" CALC16_NUMBER_TEXT(__NR_exit_group) R"(
    svc 0
    .size _start, . - _start
)");
#endif
