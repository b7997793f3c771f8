# A Linux cross build with Debian's cross compiler for CALC16_TARGET_TRIPLE
# (aarch64-linux-gnu, say: each cross preset names its own, from its
# architecture's facts, src/linux/arch/<name>/arch.cmake), with that
# target's libraries and headers under /usr/<triple>. The emulator its
# tests run under is not named here: configure takes it from the same facts
# (cmake/architecture.cmake), as for a packager's cross build, which reads
# no toolchain file of ours.
if(NOT CALC16_TARGET_TRIPLE)
    message(FATAL_ERROR "cmake/toolchains/debian-cross.cmake needs -DCALC16_TARGET_TRIPLE=<triple>")
endif()
# Read again for every test project configure makes, which is given the
# triple too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CALC16_TARGET_TRIPLE)

set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${CALC16_TARGET_TRIPLE}")
set(CMAKE_C_COMPILER ${CALC16_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CALC16_TARGET_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${CALC16_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
