# 32-bit little-endian MIPS (o32), Debian's mipsel: the facts the build, the
# tests and the packaging take from this folder, each one set() on one line,
# with nothing computed, since scripts read them line by line
# (cmake/architecture.cmake says what each is).
set(calc16_arch_debian mipsel)
set(calc16_arch_elf_machine "MIPS R3000")
set(calc16_arch_elf_class ELF32)
set(calc16_arch_byte_order little)
set(calc16_arch_emulator qemu-mipsel-static)
# The compiler reads the canary from __stack_chk_guard by default.
set(calc16_arch_stack_guard default)
# Linked as one unit, so that the program's calls bind locally and the
# start-up moves few offset-table entries (cmake/freestanding.cmake).
set(calc16_arch_link_as_one_unit ON)
# Code reaches the global offset table from gp, and _start moves the
# table's local entries (start.h): hardened.ld sets gp again where it moves
# the table inside RELRO, and gives _start the table's end.
set(calc16_arch_gp_relative_got ON)
set(calc16_arch_mipsel_triple mipsel-linux-gnu)
set(calc16_arch_mipsel_sysroot /usr/mipsel-linux-gnu)
# MIPS32r2 with an FPU, Debian mipsel's baseline.
set(calc16_arch_mipsel_cpu 24Kf)
set(calc16_arch_mipsel_baseline "MIPS32r2, o32")
