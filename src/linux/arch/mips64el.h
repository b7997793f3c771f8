// What the freestanding build must know of 64-bit little-endian MIPS Linux
// with the n64 ABI (Debian's mips64el; see ../arch.h): the system call
// instruction, for the two to six arguments that the program's calls take,
// the answers that differ between architectures, and _start.
#pragma once

#if !(defined(__mips64) && defined(__MIPSEL__) && _MIPS_SIM == _ABI64)
#error \
    "this header is for 64-bit little-endian MIPS (n64): the compiler targets another architecture"
#endif

#include <asm/errno.h>

// MIPS numbers errors its own way, and the program compares the kernel's
// answers with the numbers the compiler's headers give: those must be the
// MIPS ones (EMSGSIZE is 90 on most architectures, 97 here).
static_assert(EMSGSIZE == 97 && EAGAIN == 11 && EINTR == 4,
              "the error numbers are MIPS's, as the kernel answers them");

namespace kernel {

// The kernel takes the call number in v0 ($2) and the arguments in a0 to a5
// ($4 to $9), and answers in v0. It reports a failure in a3 ($7): nonzero,
// with the error number positive in v0, which is negated here into the
// program's convention. It may change at, v1, t0 to t3 ($10 to $15), t8,
// t9, hi and lo: the argument registers are all declared changed, the rest
// clobbered. (Under qemu-user the calls are qemu's: this list rests on the
// kernel's documented ABI, not on a run.) The memory clobber makes the
// compiler assume the kernel read or wrote any memory a pointer argument
// leads to.
inline long syscall6(long n, long a, long b, long c, long d, long e, long f) {
    register long v0 asm("$2") = n;
    register long a0 asm("$4") = a;
    register long a1 asm("$5") = b;
    register long a2 asm("$6") = c;
    register long a3 asm("$7") = d;
    register long a4 asm("$8") = e;
    register long a5 asm("$9") = f;
    asm volatile("syscall"
                 : "+r"(v0), "+r"(a0), "+r"(a1), "+r"(a2), "+r"(a3), "+r"(a4), "+r"(a5)
                 :
                 : "$1", "$3", "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25", "hi", "lo",
                   "memory");
    return a3 != 0 ? -v0 : v0;
}

// Fewer arguments: the rest are zero, which the kernel ignores. Every
// argument register is changed by the call anyway.
inline long syscall5(long n, long a, long b, long c, long d, long e) {
    return syscall6(n, a, b, c, d, e, 0);
}

inline long syscall4(long n, long a, long b, long c, long d) {
    return syscall6(n, a, b, c, d, 0, 0);
}

inline long syscall3(long n, long a, long b, long c) {
    return syscall6(n, a, b, c, 0, 0, 0);
}

inline long syscall2(long n, long a, long b) {
    return syscall6(n, a, b, 0, 0, 0, 0);
}

// The kernel's struct stat is fstat's, and not the C library's: that one
// is 216 bytes with st_mode at 32, the kernel's 104 with st_mode at 24. A
// long holds a file offset, so lseek takes it whole; mmap takes its
// arguments in registers.
using file_status = struct stat;
inline constexpr long file_status_call = __NR_fstat;
inline constexpr long seek_call = __NR_lseek;
inline constexpr offset_form seek_offset = offset_form::one_register;
inline constexpr long map_call = __NR_mmap;
inline constexpr argument_form map_arguments = argument_form::registers;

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
// kernel's stack pointer. The
// stack pointer is aligned to 16 as the ABI wants it; a zero frame pointer
// marks the outermost frame; the delay slots after the branches hold
// nothing that matters but in the loop, which stores an entry there. The
// MIPS linker enters at __start rather than _start: it is both.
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
#else
// The compiler makes position-independent code even for this
// position-dependent program: each function finds its data through gp
// ($28), computed from its own address, which its caller leaves in t9
// ($25), and calls others through the global offset table. So _start
// computes gp from its own address (which the branch and link leaves in
// ra), calls start_main through the table, and leaves the delay slots
// after the branches nothing that matters. The stack pointer is aligned to
// 16 as the ABI wants it; a zero frame pointer marks the outermost frame.
// The MIPS linker enters at __start rather than _start: it is both.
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
    bal 1f
    move $fp, $zero
1:  lui $gp, %hi(%neg(%gp_rel(1b)))
    daddu $gp, $gp, $ra
    daddiu $gp, $gp, %lo(%neg(%gp_rel(1b)))
    daddiu $12, $zero, -16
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
#endif  // CALC16_HARDENED_START
#endif
