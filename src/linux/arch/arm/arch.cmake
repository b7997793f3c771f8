# 32-bit ARM (EABI), Debian's armhf and armel, and ARMv6: the facts the build,
# the tests and the packaging take from this folder, each one set() on one
# line, with nothing computed, since scripts read them line by line
# (cmake/architecture.cmake says what each is).
set(calc16_arch_debian armhf armel)
set(calc16_arch_elf_machine ARM)
set(calc16_arch_elf_class ELF32)
set(calc16_arch_byte_order little)
set(calc16_arch_emulator qemu-arm-static)
# The compiler reads the canary from __stack_chk_guard by default.
set(calc16_arch_stack_guard default)
set(calc16_arch_armhf_triple arm-linux-gnueabihf)
set(calc16_arch_armhf_matches "arm[^-]*-linux-gnueabihf")
set(calc16_arch_armhf_sysroot /usr/arm-linux-gnueabihf)
# The oldest ARMv7-A qemu has; Debian armhf's baseline is ARMv7-A with
# VFPv3-D16.
set(calc16_arch_armhf_cpu cortex-a8)
set(calc16_arch_armhf_baseline "ARMv7-A, VFPv3-D16, Thumb-2")
# What readelf -h's Flags show for armhf's programs and not for armel's.
set(calc16_arch_armhf_elf_flags hard-float)
set(calc16_arch_armel_triple arm-linux-gnueabi)
set(calc16_arch_armel_matches "arm[^-]*-linux-gnueabi")
set(calc16_arch_armel_sysroot /usr/arm-linux-gnueabi)
set(calc16_arch_armel_cpu arm926)
set(calc16_arch_armel_baseline "ARMv5TE, soft float, ARM state")
# ARMv6 as Raspberry Pi OS builds it, with the armhf compiler: _start in
# ARM state, and the compiler's helpers the program's own
# (compiler_helpers.h), run on an ARM1176 beside the build's own processor.
set(calc16_arch_variants armv6)
set(calc16_arch_armv6_options -march=armv6+fp -marm)
set(calc16_arch_armv6_cpu arm1176)
