# Cross build for 64-bit little-endian POWER (Debian's ppc64el); run under
# qemu-user.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(calc16_target_triple powerpc64le-linux-gnu)
set(calc16_target_emulator qemu-ppc64le-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
