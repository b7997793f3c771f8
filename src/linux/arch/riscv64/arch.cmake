# 64-bit RISC-V, Debian's riscv64: the facts the build, the tests and the
# packaging take from this folder, each one set() on one line, with nothing
# computed, since scripts read them line by line (cmake/architecture.cmake
# says what each is).
set(calc16_arch_debian riscv64)
set(calc16_arch_elf_machine RISC-V)
set(calc16_arch_elf_class ELF64)
set(calc16_arch_byte_order little)
set(calc16_arch_emulator qemu-riscv64-static)
# The compiler reads the canary from __stack_chk_guard by default.
set(calc16_arch_stack_guard default)
set(calc16_arch_riscv64_triple riscv64-linux-gnu)
set(calc16_arch_riscv64_sysroot /usr/riscv64-linux-gnu)
# RV64GC, Debian riscv64's baseline.
set(calc16_arch_riscv64_cpu sifive-u54)
set(calc16_arch_riscv64_baseline "RV64GC")
