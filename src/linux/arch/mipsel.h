// What the freestanding build must know of 32-bit little-endian MIPS Linux
// with the o32 ABI (Debian's mipsel; see ../arch.h): the system call
// instruction, for the two to six arguments that the program's calls take,
// the answers that differ between architectures, and _start. Three things
// differ from mips64el's n64 beside it: where arguments 5 and 6 travel (a
// copy of n64's syscall6 still gives 42 for "12 30 +", but statx writes to
// a wild address, splice takes a wild length, and what follows the
// calculation is lost), the argument area _start owes the callee, and how
// gp is found.
#pragma once

#if !(defined(__mips__) && defined(__MIPSEL__) && _MIPS_SIM == _ABIO32)
#error \
    "this header is for 32-bit little-endian MIPS (o32): the compiler targets another architecture"
#endif

#include <asm/errno.h>

// MIPS numbers errors its own way, and the program compares the kernel's
// answers with the numbers the compiler's headers give: those must be the
// MIPS ones (EMSGSIZE is 90 on most architectures, 97 here).
static_assert(EMSGSIZE == 97 && EAGAIN == 11 && EINTR == 4,
              "the error numbers are MIPS's, as the kernel answers them");

namespace kernel {

// The kernel takes the call number in v0 ($2), the first four arguments in
// a0 to a3 ($4 to $7) and the fifth and sixth from the caller's stack, at
// sp+16 and sp+20 (o32 passes a function's fifth argument there too, above
// the 16 bytes its callee may store a0 to a3 in). It reads sp+16 to sp+31
// whatever the call, and fails with EFAULT if it cannot, so the calls with
// stack arguments move the stack pointer down 32 bytes (keeping it aligned
// to 16) and put them there. It answers in v0 and reports a failure in a3:
// nonzero, with the error number positive in v0, which is negated here into
// the program's convention. It may change at, v1, t0 to t9, hi and lo: the
// argument registers are all declared changed, the rest clobbered. (Under
// qemu-user the calls are qemu's: this list rests on the kernel's
// documented ABI, not on a run.) The memory clobber makes the compiler
// assume the kernel read or wrote any memory a pointer argument leads to.
#define CALC16_MIPS_O32_CLOBBERS                                                                \
    "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25", "hi", "lo", \
        "memory"

inline long syscall4(long n, long a, long b, long c, long d) {
    register long v0 asm("$2") = n;
    register long a0 asm("$4") = a;
    register long a1 asm("$5") = b;
    register long a2 asm("$6") = c;
    register long a3 asm("$7") = d;
    asm volatile("syscall"
                 : "+r"(v0), "+r"(a0), "+r"(a1), "+r"(a2), "+r"(a3)
                 :
                 : CALC16_MIPS_O32_CLOBBERS);
    return a3 != 0 ? -v0 : v0;
}

inline long syscall3(long n, long a, long b, long c) {
    return syscall4(n, a, b, c, 0);
}

inline long syscall2(long n, long a, long b) {
    return syscall4(n, a, b, 0, 0);
}

inline long syscall6(long n, long a, long b, long c, long d, long e, long f) {
    register long v0 asm("$2") = n;
    register long a0 asm("$4") = a;
    register long a1 asm("$5") = b;
    register long a2 asm("$6") = c;
    register long a3 asm("$7") = d;
    asm volatile(
        "addiu $sp, $sp, -32\n\t"
        "sw %[e], 16($sp)\n\t"
        "sw %[f], 20($sp)\n\t"
        "syscall\n\t"
        "addiu $sp, $sp, 32"
        : "+r"(v0), "+r"(a0), "+r"(a1), "+r"(a2), "+r"(a3)
        : [e] "r"(e), [f] "r"(f)
        : CALC16_MIPS_O32_CLOBBERS);
    return a3 != 0 ? -v0 : v0;
}

inline long syscall5(long n, long a, long b, long c, long d, long e) {
    return syscall6(n, a, b, c, d, e, 0);
}

#undef CALC16_MIPS_O32_CLOBBERS

// A long has 32 bits, too few for sizes and offsets: fstat64 fills the
// kernel's struct stat64 (fstat's struct stat has a 32-bit size, and the
// call fails with EOVERFLOW on a file past 2 GiB), _llseek takes the offset
// in two halves and writes the result to memory, and mmap2, whose sixth
// argument travels on the stack as above, counts its offset in pages.
using file_status = struct stat64;
inline constexpr long file_status_call = __NR_fstat64;
inline constexpr long seek_call = __NR__llseek;
inline constexpr offset_form seek_offset = offset_form::two_halves;
inline constexpr long map_call = __NR_mmap2;
inline constexpr argument_form map_arguments = argument_form::registers;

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

#if defined(CALC16_HARDENED_START)
// The ends of the global offset table, whose local entries _start moves:
// what the start-up writes beside the guard and the relocations' targets,
// which the start-up check finds read-only.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the linker's name
extern "C" [[gnu::visibility("hidden")]] const unsigned long _GLOBAL_OFFSET_TABLE_[];
extern "C" [[gnu::visibility("hidden")]] const unsigned long calc16_got_end[];
#define CALC16_START_UP_WORDS _GLOBAL_OFFSET_TABLE_, calc16_got_end - 1
#endif

#if defined(CALC16_ENTRY_POINT)
#if defined(CALC16_HARDENED_START)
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
#else
// The compiler makes o32 code that is not position-independent here
// (-fno-pie) but still calls through the global offset table: each function
// loads gp ($28) itself from __gnu_local_gp, a symbol the linker defines at
// the table's base, and calls others through the table with the callee's
// address in t9 ($25). _start does the same. (Position-independent code
// instead computes gp from the function's own address, which its caller
// leaves in t9, as mips64el's _start does from the address a branch and
// link leaves in ra.)
//
// The stack pointer is aligned to 16 as the ABI wants it, then moved down
// 16 bytes more: o32 gives every callee the right to store its four
// register arguments in the 16 bytes above the stack pointer it is called
// with, and the kernel's argument count and pointers lie there. A zero frame
// pointer marks the outermost frame; the delay slots after the branches
// hold nothing that matters. The MIPS linker enters at __start rather than
// _start: it is both.
asm(R"(
    .text
    .globl _start
    .type _start, @function
    .globl __start
    .type __start, @function
    .set push
    .set noreorder
_start:
__start:
    move $fp, $zero
    lui $gp, %hi(__gnu_local_gp)
    addiu $gp, $gp, %lo(__gnu_local_gp)
    addiu $12, $zero, -16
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
#endif  // CALC16_HARDENED_START
#endif
