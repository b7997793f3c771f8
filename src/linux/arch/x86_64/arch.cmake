# 64-bit x86, Debian's amd64: the facts the build, the tests and the packaging
# take from this folder, each one set() on one line, with nothing computed,
# since scripts read them line by line (cmake/architecture.cmake says what
# each is).
set(calc16_arch_debian amd64)
set(calc16_arch_elf_machine "Advanced Micro Devices X86-64")
set(calc16_arch_elf_class ELF64)
set(calc16_arch_byte_order little)
set(calc16_arch_emulator qemu-x86_64-static)
set(calc16_arch_runs_natively_on x86_64)
# The compiler's default canary is the thread pointer's block, which the
# program never sets up.
set(calc16_arch_stack_guard -mstack-protector-guard=global)
# The control-flow protection marks (IBT, SHSTK).
set(calc16_arch_hardening_options -fcf-protection)
set(calc16_arch_amd64_triple x86_64-linux-gnu)
set(calc16_arch_amd64_sysroot /usr/x86_64-linux-gnu)
set(calc16_arch_amd64_baseline "x86-64, SSE2")
# Its linker packs relative relocations (RELR) when told -z
# pack-relative-relocs, which the start-up check's packed build tries.
set(calc16_arch_packs_relative_relocations ON)
# Its vector paths (AVX-512 VBMI, AVX2, SSE2) are a third of the code: linked
# after the rest, a short run's code spans four pages rather than six.
set(calc16_arch_scan_after_code ON)
