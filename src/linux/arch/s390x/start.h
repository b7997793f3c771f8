// What the start-up (../../start.cpp) must know of s390x, and its entry point
// (see ../../arch.h): the page size, the relocation a static
// position-independent link leaves, anything else to relocate, where the
// canary goes and what to note of the auxiliary vector; and _start, which
// calls start_main and ends the process with its result.
#pragma once

namespace kernel {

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
