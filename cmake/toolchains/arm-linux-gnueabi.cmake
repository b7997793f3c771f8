# Cross build for 32-bit ARM with soft floating point (Debian's armel:
# ARMv5TE, ARM state); run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR armv5tel)
set(calc16_target_triple arm-linux-gnueabi)
set(calc16_target_emulator qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
