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
if(calc16_target_emulator)
    # -L lets a dynamically linked program find the target's loader and
    # libraries; a static one never looks there.
    set(CMAKE_CROSSCOMPILING_EMULATOR ${calc16_target_emulator} -L /usr/${calc16_target_triple})
endif()
