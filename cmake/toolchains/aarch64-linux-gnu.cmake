# Cross build for 64-bit ARM, little-endian; run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(calc16_target_triple aarch64-linux-gnu)
set(calc16_target_emulator qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
