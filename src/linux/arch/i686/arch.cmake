# 32-bit x86, Debian's i386: the facts the build, the tests and the packaging
# take from this folder, each one set() on one line, with nothing computed,
# since scripts read them line by line (cmake/architecture.cmake says what
# each is).
set(calc16_arch_debian i386)
set(calc16_arch_elf_machine "Intel 80386")
set(calc16_arch_elf_class ELF32)
set(calc16_arch_byte_order little)
set(calc16_arch_emulator qemu-i386-static)
set(calc16_arch_runs_natively_on x86_64)
# The compiler's default canary is the thread pointer's block, which the
# program never sets up.
set(calc16_arch_stack_guard -mstack-protector-guard=global)
set(calc16_arch_i386_triple i686-linux-gnu)
set(calc16_arch_i386_matches "i[3-6]86-linux-gnu")
set(calc16_arch_i386_sysroot /usr/i686-linux-gnu)
set(calc16_arch_i386_baseline "i686")
# Its linker packs relative relocations (RELR) when told -z
# pack-relative-relocs, which the start-up check's packed build tries.
set(calc16_arch_packs_relative_relocations ON)
