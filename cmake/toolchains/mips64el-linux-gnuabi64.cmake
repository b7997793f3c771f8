# Cross build for 64-bit little-endian MIPS with the n64 ABI (Debian's
# mips64el); run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR mips64el)
set(calc16_target_triple mips64el-linux-gnuabi64)
set(calc16_target_emulator qemu-mips64el-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
