// What the start-up (../../start.cpp) must know of 64-bit little-endian MIPS
// (n64), and its entry point (see ../../arch.h): the page size, the relocation
// a static position-independent link leaves, anything else to relocate, where
// the canary goes and what to note of the auxiliary vector; and _start, which
// calls start_main and ends the process with its result.
#pragma once

namespace kernel {

// Pages of 4, 16 or 64 KiB, as the kernel was built: it tells. A static
// position-independent link leaves R_MIPS_REL32 relocations, which add the
// base to a word when they name no symbol, as the composite type n64 gives
// three in one record (R_MIPS_REL32, then R_MIPS_64, then R_MIPS_NONE),
// and an empty one (R_MIPS_NONE) first, which does nothing. n64's r_info
// is not ELF64_R_INFO's: on little-endian MIPS the word holds the symbol in
// its low 32 bits, then a special symbol and the three types, the first in
// the top byte. The start-up reads the types as one number, 0x1203 for
// REL32, 64, NONE, and as none of its kinds where a symbol is named. The
// global offset table's local entries are moved before start_main runs
// (_start below), and __stack_chk_guard serves the stack protector.
inline constexpr unsigned long relocation_type(unsigned long info) {
    if (info == 0) {
        return 0;
    }
    if ((info & 0xffffffffffU) != 0) {
        return ~0UL;
    }
    return (info >> 56) | ((info >> 40) & 0xff00U) | ((info >> 24) & 0xff0000U);
}
#define CALC16_RELOCATION_TYPE kernel::relocation_type
inline constexpr unsigned long page_size = 0;
inline constexpr unsigned long relative_relocation = 0x1203;
inline void relocate_more(unsigned long /*base*/, const void* /*dynamic*/) {}
inline void place_canary(unsigned long /*canary*/) {}
inline void note_auxiliary(unsigned long /*type*/, unsigned long /*value*/) {}

}  // namespace kernel

// The ends of the global offset table, whose local entries _start moves:
// what the start-up writes beside the guard and the relocations' targets,
// which the start-up check finds read-only.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the linker's name
extern "C" [[gnu::visibility("hidden")]] const unsigned long _GLOBAL_OFFSET_TABLE_[];
extern "C" [[gnu::visibility("hidden")]] const unsigned long calc16_got_end[];
#define CALC16_START_UP_WORDS _GLOBAL_OFFSET_TABLE_, calc16_got_end - 1

// Each function finds its data through gp ($28), computed from its own
// address, which its caller leaves in t9 ($25), and reaches every address
// through the global offset table, whose local entries still hold
// link-time addresses: nothing that reads them may run before they are
// moved, and the linker leaves no relocation record for them. So _start
// computes gp from its own address (which the branch and link leaves in
// ra), and the base as that address less the link-time one the table still
// holds for it, and adds the base to every entry but the two the ABI
// reserves (the lazy resolver's and the module pointer). The table runs
// from _GLOBAL_OFFSET_TABLE_ up to calc16_got_end, which the build's
// linker script defines where it moves the table among the data that is
// read-only once relocated (RELRO: start_main protects it, so nothing can
// overwrite an address that every function reaches through it), all of it
// local, with no entry naming a symbol (tests/freestanding_check.sh checks
// it). Both lie within 32 KiB of gp, where the table's own addressing
// reaches. Then _start calls start_main through the moved table with the
// kernel's stack pointer. The stack pointer is aligned to 16 as the ABI
// wants it; a zero frame pointer marks the outermost frame; the delay
// slots after the branches hold nothing that matters but in the loop,
// which stores an entry there. The MIPS linker enters at __start rather
// than _start: it is both.
asm(R"(
    .text
    .globl _start
    .type _start, @function
    .globl __start
    .type __start, @function
    .hidden calc16_got_end
    .set push
    .set noreorder
_start:
__start:
    bal 1f
    move $fp, $zero
1:  lui $gp, %hi(%neg(%gp_rel(1b)))
    daddu $gp, $gp, $ra
    daddiu $gp, $gp, %lo(%neg(%gp_rel(1b)))
    ld $8, %got_page(1b)($gp)
    daddiu $8, $8, %got_ofst(1b)
    dsubu $11, $ra, $8
    daddiu $8, $gp, %gp_rel(_GLOBAL_OFFSET_TABLE_) + 16
    daddiu $9, $gp, %gp_rel(calc16_got_end)
    beq $8, $9, 3f
    move $4, $sp
2:  ld $10, 0($8)
    daddiu $8, $8, 8
    daddu $10, $10, $11
    bne $8, $9, 2b
    sd $10, -8($8)
3:  daddiu $12, $zero, -16
    and $sp, $sp, $12
    ld $25, %call16(start_main)($gp)
    jalr $25
    nop
    move $4, $2
    daddiu $2, $zero, )" CALC16_NUMBER_TEXT(__NR_exit_group) R"(
    syscall
    .set pop
    .size _start, . - _start
)");
