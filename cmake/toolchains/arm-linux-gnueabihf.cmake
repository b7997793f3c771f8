# Cross build for 32-bit ARM with hardware floating point (Debian's armhf,
# Thumb-2 by default); run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(calc16_target_triple arm-linux-gnueabihf)
set(calc16_target_emulator qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
