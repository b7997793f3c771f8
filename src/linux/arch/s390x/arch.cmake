# IBM Z, Debian's s390x: the facts the build, the tests and the packaging take
# from this folder, each one set() on one line, with nothing computed, since
# scripts read them line by line (cmake/architecture.cmake says what each is).
set(calc16_arch_debian s390x)
set(calc16_arch_elf_machine "IBM S/390")
set(calc16_arch_elf_class ELF64)
set(calc16_arch_byte_order big)
set(calc16_arch_emulator qemu-s390x-static)
# The compiler reads the canary from the thread block only, with no
# option to read a global: start.h's place_canary gives it a block.
set(calc16_arch_stack_guard place_canary)
set(calc16_arch_s390x_triple s390x-linux-gnu)
set(calc16_arch_s390x_sysroot /usr/s390x-linux-gnu)
# A z196 (Debian s390x's baseline) less the facilities qemu does not
# emulate, which it otherwise refuses to start without; the compiler's z196
# code uses none of them.
set(calc16_arch_s390x_cpu "z196-base,msa=off,dateh2=off,cmpsceh=off,pfpo=off,dfphp=off,dfp=off,emon=off,parseh=off,hfpue=off,hfpm=off,nonqks=off,csske=off,asnlxr=off,tods=off")
set(calc16_arch_s390x_baseline "z196")
