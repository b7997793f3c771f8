# 64-bit little-endian POWER, Debian's ppc64el: the facts the build, the tests
# and the packaging take from this folder, each one set() on one line, with
# nothing computed, since scripts read them line by line
# (cmake/architecture.cmake says what each is).
set(calc16_arch_debian ppc64el)
set(calc16_arch_elf_machine PowerPC64)
set(calc16_arch_elf_class ELF64)
set(calc16_arch_byte_order little)
set(calc16_arch_emulator qemu-ppc64le-static)
# The compiler's default canary is the thread pointer's block, which the
# program never sets up.
set(calc16_arch_stack_guard -mstack-protector-guard=global)
set(calc16_arch_ppc64el_triple powerpc64le-linux-gnu)
set(calc16_arch_ppc64el_sysroot /usr/powerpc64le-linux-gnu)
set(calc16_arch_ppc64el_cpu power8)
set(calc16_arch_ppc64el_baseline "POWER8")
