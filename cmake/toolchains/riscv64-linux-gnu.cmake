# Cross build for 64-bit RISC-V; run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(calc16_target_triple riscv64-linux-gnu)
set(calc16_target_emulator qemu-riscv64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
