# Cross build for IBM Z, big-endian; run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(calc16_target_triple s390x-linux-gnu)
set(calc16_target_emulator qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
