/* The floor for a hardened start-up: a static position-independent program
 * with no C library, linked as calc16's hardened build is, whose start-up
 * does only what any such program must before its main could run: it takes
 * the stack protector's canary from the kernel's random bytes (AT_RANDOM,
 * low byte zero), keeps it among the data read-only after relocation (the
 * RELRO pages, where a C library keeps its guard), makes those pages
 * read-only with mprotect, and ends the process with exit_group(0). It has
 * no relocation to apply and reads no input. What calc16 costs beyond it is
 * the calculation and the reading, not the hardening.
 *
 * cc -O2 -fPIE -fno-asynchronous-unwind-tables -nostdlib -static -Wl,-pie \
 *    -Wl,--no-dynamic-linker -Wl,-z,text -Wl,-z,relro -Wl,-z,now \
 *    -Wl,-z,noexecstack -Wl,-z,separate-code -o hardened_floor hardened_floor.c
 * (x86-64 and aarch64 Linux; bench/run builds it so) */
#include <asm/unistd.h>
#include <elf.h>

#define TEXT(x) #x
#define NUMBER_TEXT(x) TEXT(x)

typedef unsigned long address;

/* Hidden, so that the code reaches them relative to itself. */
extern const Elf64_Ehdr __ehdr_start __attribute__((visibility("hidden")));

/* A section of its own under .data.rel.ro, as calc16 keeps its guard. */
__attribute__((used, section(".data.rel.ro.floor_guard"))) address floor_guard;

static long syscall3(long n, long a, long b, long c) {
    long result;
#if defined(__x86_64__)
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(n), "D"(a), "S"(b), "d"(c)
                     : "rcx", "r11", "memory");
#elif defined(__aarch64__)
    register long x8 __asm__("x8") = n;
    register long x0 __asm__("x0") = a;
    register long x1 __asm__("x1") = b;
    register long x2 __asm__("x2") = c;
    __asm__ volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2) : "memory");
    result = x0;
#else
#error "no hardened floor program for this architecture"
#endif
    return result;
}

/* The kernel's stack: the argument count, the arguments, the environment,
 * then the auxiliary vector's pairs. */
__attribute__((used, noreturn)) void floor_start(const address* stack) {
    const address* at = stack + 1 + stack[0] + 1;
    while (*at != 0) ++at;
    address page = 4096;
    for (++at; at[0] != AT_NULL; at += 2) {
        if (at[0] == AT_PAGESZ) page = at[1];
        if (at[0] == AT_RANDOM) {
            floor_guard = *(const address*)at[1] & ~(address)0xff;
            break;
        }
    }
    const address base = (address)&__ehdr_start;
    const Elf64_Phdr* headers = (const Elf64_Phdr*)(base + __ehdr_start.e_phoff);
    for (address i = __ehdr_start.e_phnum; i > 0; --i) {
        const Elf64_Phdr* h = &headers[i - 1];
        if (h->p_type == PT_GNU_RELRO) {
            const address start = (base + h->p_vaddr) & ~(page - 1);
            const address end = (base + h->p_vaddr + h->p_memsz) & ~(page - 1);
            if (end > start && syscall3(__NR_mprotect, (long)start, (long)(end - start), 1) < 0)
                __builtin_trap();
            break;
        }
    }
    syscall3(__NR_exit_group, 0, 0, 0);
    __builtin_unreachable();
}

#if defined(__x86_64__)
__asm__(".text\n"
        ".globl _start\n"
        "_start:\n"
        "    xor %ebp, %ebp\n"
        "    mov %rsp, %rdi\n"
        "    and $-16, %rsp\n"
        "    call floor_start\n");
#elif defined(__aarch64__)
__asm__(".text\n"
        ".globl _start\n"
        "_start:\n"
        "    mov x29, #0\n"
        "    mov x30, #0\n"
        "    mov x0, sp\n"
        "    bl floor_start\n");
#endif
