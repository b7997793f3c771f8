/* The kernel's floor: a static program with no C library whose entry point
 * ends the process at once with exit_group(0). Whatever it costs to start
 * is what the kernel costs to run any program at all.
 *
 * cc -O2 -static -nostdlib -o floor floor.c   (x86-64 and aarch64 Linux) */
#include <asm/unistd.h>

#define TEXT(x) #x
#define NUMBER_TEXT(x) TEXT(x)

#if defined(__x86_64__)
__asm__(".globl _start\n"
        "_start:\n"
        "    mov $" NUMBER_TEXT(__NR_exit_group) ", %eax\n"
        "    xor %edi, %edi\n"
        "    syscall\n");
#elif defined(__aarch64__)
__asm__(".globl _start\n"
        "_start:\n"
        "    mov x8, #" NUMBER_TEXT(__NR_exit_group) "\n"
        "    mov x0, #0\n"
        "    svc #0\n");
#else
#error "no floor program for this architecture"
#endif
