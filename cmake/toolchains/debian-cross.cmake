# Shared by the toolchain files beside it: Debian's cross compiler for
# calc16_target_triple, with that target's libraries and headers under
# /usr/<triple>, and the emulator that runs the target's programs here, if
# the machine cannot run them itself.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${calc16_target_triple}-gcc)
set(CMAKE_CXX_COMPILER ${calc16_target_triple}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${calc16_target_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The emulator is Debian's static qemu (qemu-<arch>-static, from
# qemu-user-static): with no libraries of its own to load and relocate, it
# starts about 4.5 ms sooner than qemu-user's, and the end-to-end tests start
# it thousands of times.
#
# qemu emulates the newest processor it knows unless told otherwise, where
# an instruction the architecture's oldest processors lack passes unseen:
# CALC16_EMULATOR_CPU names the processor to emulate instead (each cross
# preset sets it to the oldest one Debian supports for its architecture,
# or the nearest qemu has).
if(calc16_target_emulator)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${calc16_target_emulator})
    if(CALC16_EMULATOR_CPU)
        list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu ${CALC16_EMULATOR_CPU})
    endif()
    # -L lets a dynamically linked program find the target's loader and
    # libraries; a static one never looks there.
    list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -L /usr/${calc16_target_triple})
endif()
