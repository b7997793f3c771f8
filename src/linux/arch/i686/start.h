// What the start-up (../../start.cpp) must know of 32-bit x86, and its entry
// point (see ../../arch.h): the page size, the relocation a static
// position-independent link leaves, anything else to relocate, where the
// canary goes and what to note of the auxiliary vector; and _start, which
// calls start_main and ends the process with its result.
#pragma once

#include <asm/auxvec.h>

namespace kernel {

// The one kind of relocation a static position-independent link leaves
// (the system call entry routine's address, system_calls.h, among them),
// and nothing else to move. The auxiliary vector names the vDSO's system call entry, which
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
