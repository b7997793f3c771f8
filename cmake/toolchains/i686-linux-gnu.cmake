# Cross build for 32-bit x86; an x86-64 kernel runs it natively, so no emulator.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(calc16_target_triple i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
