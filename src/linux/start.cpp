// Where the kernel starts the freestanding build: _start calls main, through
// start_main, and ends the process with exit_group and main's result.
//
// Nothing needs setting up first. The kernel maps the program with its
// static storage zeroed, the program has no constructors to run (its
// globals are constant-initialised, and the tests check that .init_array
// stays empty), and it reads no arguments, environment or auxiliary vector,
// which lie on the stack above the entry point's stack pointer.
#include <asm/unistd.h>

// main, by its symbol: C++ does not let the program call ::main by name.
extern "C" int program_main() asm("main");

// main is called from here, where the compiler sees the call, and not from
// _start's assembly, which link-time optimisation cannot read: it would
// drop a main that nothing it sees calls. This function is kept, and under
// its own name, for the assembly to call. A test build checks that the
// stack is aligned as the ABI wants it on entry to C++ code: a local of
// 16-byte alignment lies on a 16-byte boundary only if the stack pointer
// was where the compiler takes it to be.
extern "C" [[gnu::used, gnu::externally_visible]] int start_main() {
#if defined(CALC16_CHECK_ENTRY_ALIGNMENT)
    alignas(16) unsigned char probe[16];
    auto address = reinterpret_cast<unsigned long>(probe);
    asm("" : "+r"(address));  // the compiler may not assume the alignment it gave
    if (address % 16 != 0) {
        return 99;
    }
#endif
    return program_main();
}

#define CALC16_TEXT(x) #x
#define CALC16_NUMBER_TEXT(x) CALC16_TEXT(x)

#if defined(__x86_64__)
// The kernel enters with a 16-byte aligned stack; the and keeps it so
// whatever happened, and the call then pushes the 8 bytes main expects to
// find. A zero frame pointer marks the outermost frame for debuggers.
asm(R"(
    .text
    .globl _start
    .type _start, @function
_start:
    xor %ebp, %ebp
    and $-16, %rsp
    call start_main
    mov %eax, %edi
    mov $)" CALC16_NUMBER_TEXT(__NR_exit_group) R"(, %eax
    syscall
    .size _start, . - _start
)");
#elif defined(__aarch64__)
// The stack pointer must be 16-byte aligned for every access on AArch64;
// the kernel enters with it so, and the and keeps it so whatever happened.
// Zero frame and link registers mark the outermost frame for debuggers.
asm(R"(
    .text
    .globl _start
    .type _start, %function
_start:
    mov x29, #0
    mov x30, #0
    mov x9, sp
    and x9, x9, #-16
    mov sp, x9
    bl start_main
    mov x8, #)" CALC16_NUMBER_TEXT(__NR_exit_group) R"(
    svc #0
    .size _start, . - _start
)");
#elif defined(__riscv) && __riscv_xlen == 64
// gp must hold __global_pointer$ before any code that the linker may have
// relaxed to address through it runs; the load itself must not be relaxed
// so, as gp is not set yet. The stack pointer is kept 16-byte aligned as
// the ABI wants it, and a zero return address marks the outermost frame.
asm(R"(
    .text
    .globl _start
    .type _start, @function
_start:
    .option push
    .option norelax
    lla gp, __global_pointer$
    .option pop
    andi sp, sp, -16
    li ra, 0
    li s0, 0
    call start_main
    li a7, )" CALC16_NUMBER_TEXT(__NR_exit_group) R"(
    ecall
    .size _start, . - _start
)");
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
// Code finds its data through the TOC pointer in r2, which the kernel does
// not set: it is computed from the code's own address, which the branch
// and link leaves in the link register. r1 is aligned to 16 and given an
// empty 32-byte frame whose zero back chain marks the outermost frame; the
// nop after the call is where the linker may restore r2.
asm(R"(
    .text
    .globl _start
    .type _start, @function
_start:
    bcl 20, 31, 1f
1:  mflr 12
    addis 2, 12, .TOC. - 1b@ha
    addi 2, 2, .TOC. - 1b@l
    clrrdi 1, 1, 4
    li 0, 0
    stdu 0, -32(1)
    bl start_main
    nop
    li 0, )" CALC16_NUMBER_TEXT(__NR_exit_group) R"(
    sc
    .size _start, . - _start
)");
#elif defined(__s390x__)
// The ABI wants the stack pointer r15 8-byte aligned (it is kept to 16),
// with 160 bytes below it for the callee to save registers in, and a zero
// back chain there to mark the outermost frame.
asm(R"(
    .text
    .globl _start
    .type _start, @function
_start:
    nill %r15, 0xfff0
    aghi %r15, -160
    xc 0(8, %r15), 0(%r15)
    brasl %r14, start_main
    lghi %r1, )" CALC16_NUMBER_TEXT(__NR_exit_group) R"(
    svc 0
    .size _start, . - _start
)");
#elif defined(__i386__)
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
#elif defined(__arm__) && defined(__ARM_EABI__)
// Debian's armhf code is Thumb-2, so _start is marked a Thumb function for
// the linker to call it right. The stack pointer is aligned through a
// scratch register (Thumb cannot and it directly) to 16, more than the
// ABI's 8; zero frame and link registers mark the outermost frame.
asm(R"(
    .text
    .syntax unified
    .thumb
    .globl _start
    .type _start, %function
    .thumb_func
_start:
    movs r0, #0
    mov fp, r0
    mov lr, r0
    mov r0, sp
    bic r0, r0, #15
    mov sp, r0
    bl start_main
    movs r7, #)" CALC16_NUMBER_TEXT(__NR_exit_group) R"(
    svc #0
    .size _start, . - _start
)");

// libgcc's division routines call these on a zero divisor, and its own
// versions raise SIGFPE through the C library. calc16 never divides by
// zero (main tests the divisor first), so they only hand back the value
// the ABI passes them.
extern "C" int __aeabi_idiv0(int value) {
    return value;
}
extern "C" long long __aeabi_ldiv0(long long value) {
    return value;
}
#else
#error "no entry point for this architecture: build with CALC16_FREESTANDING=OFF"
#endif
