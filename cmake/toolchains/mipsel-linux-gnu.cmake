# Cross build for 32-bit little-endian MIPS with the o32 ABI (Debian's
# mipsel); run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(calc16_target_triple mipsel-linux-gnu)
set(calc16_target_emulator qemu-mipsel-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
