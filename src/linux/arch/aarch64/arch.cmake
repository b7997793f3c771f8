# 64-bit ARM, Debian's arm64: the facts the build, the tests and the packaging
# take from this folder, each one set() on one line, with nothing computed,
# since scripts read them line by line (cmake/architecture.cmake says what
# each is).
set(calc16_arch_debian arm64)
set(calc16_arch_elf_machine AArch64)
set(calc16_arch_elf_class ELF64)
set(calc16_arch_byte_order little)
set(calc16_arch_emulator qemu-aarch64-static)
# The compiler reads the canary from __stack_chk_guard by default.
set(calc16_arch_stack_guard default)
# Branch protection: landing pads for indirect branches (BTI) and signed
# return addresses (PAC), in the hint space, which a processor without them
# runs as no-ops.
set(calc16_arch_hardening_options -mbranch-protection=standard)
# A processor qemu emulates with BTI and PAC, on which the branch-target
# test runs.
set(calc16_arch_branch_protection_cpu max)
set(calc16_arch_arm64_triple aarch64-linux-gnu)
set(calc16_arch_arm64_sysroot /usr/aarch64-linux-gnu)
set(calc16_arch_arm64_cpu cortex-a53)
set(calc16_arch_arm64_baseline "ARMv8.0-A")
