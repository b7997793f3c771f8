// What the start-up (../../start.cpp) must know of 32-bit little-endian MIPS
// (o32), and its entry point (see ../../arch.h): the page size, the relocation
// a static position-independent link leaves, anything else to relocate, where
// the canary goes and what to note of the auxiliary vector; and _start, which
// calls start_main and ends the process with its result.
#pragma once

namespace kernel {

// Pages of 4, 16 or 64 KiB, as the kernel was built: it tells. A static
// position-independent link leaves R_MIPS_REL32 relocations, which add the
// base to a word when they name no symbol (the start-up reads one that
// names a symbol as none of its kinds), and an empty one (R_MIPS_NONE)
// first, which does nothing. The global offset table's local entries are
// moved before start_main runs (_start below), and __stack_chk_guard
// serves the stack protector.
inline constexpr unsigned long page_size = 0;
inline constexpr unsigned long relative_relocation = 3;  // R_MIPS_REL32
inline constexpr unsigned long relocation_type(unsigned long info) {
    return info >> 8 == 0 ? info & 0xffU : ~0UL;
}
#define CALC16_RELOCATION_TYPE kernel::relocation_type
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

// Each function computes gp ($28) from its own address, which its caller
// leaves in t9 ($25), and _gp_disp, the distance from there to the global
// offset table's base (.cpload), and reaches every address through the
// table, whose local entries still hold link-time addresses: nothing that
// reads them may run before they are moved, and the linker leaves no
// relocation record for them. So _start computes gp as a function would,
// from its own address (which the branch and link leaves in ra), and the
// base as that address less the link-time one the table still holds for
// it, and adds the base to every entry but the two the ABI reserves (the
// lazy resolver's and the module pointer). The table runs from
// _GLOBAL_OFFSET_TABLE_ up to calc16_got_end, which the build's linker
// script defines where it moves the table among the data that is read-only
// once relocated (RELRO: start_main protects it, so nothing can overwrite
// an address that every function reaches through it), all of it local,
// with no entry naming a symbol (tests/freestanding_check.sh checks it).
// Both lie within 32 KiB of gp, where the table's own addressing reaches.
// Then _start calls start_main through the moved table with the kernel's
// stack pointer.
//
// The stack pointer is aligned to 16 as the ABI wants it, then moved down
// 16 bytes more: o32 gives every callee the right to store its four
// register arguments in the 16 bytes above the stack pointer it is called
// with. A zero frame pointer marks the outermost frame; the delay slots
// after the branches hold nothing that matters but in the loop, which
// stores an entry there. The MIPS linker enters at __start rather than
// _start: it is both.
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
1:  lui $gp, %hi(_gp_disp)
    addiu $gp, $gp, %lo(_gp_disp)
    addu $gp, $gp, $ra
    lw $8, %got(1b)($gp)
    addiu $8, $8, %lo(1b)
    subu $11, $ra, $8
    addiu $8, $gp, %gp_rel(_GLOBAL_OFFSET_TABLE_) + 8
    addiu $9, $gp, %gp_rel(calc16_got_end)
    beq $8, $9, 3f
    move $4, $sp
2:  lw $10, 0($8)
    addiu $8, $8, 4
    addu $10, $10, $11
    bne $8, $9, 2b
    sw $10, -4($8)
3:  addiu $12, $zero, -16
    and $sp, $sp, $12
    addiu $sp, $sp, -16
    lw $25, %call16(start_main)($gp)
    jalr $25
    nop
    move $4, $2
    addiu $2, $zero, )" CALC16_NUMBER_TEXT(__NR_exit_group) R"(
    syscall
    .set pop
    .size _start, . - _start
)");
