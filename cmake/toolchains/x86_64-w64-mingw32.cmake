# Cross build for 64-bit Windows with Debian's mingw-w64, run under wine.
# The posix-thread compilers: GoogleTest needs std::mutex, which the
# win32-thread ones lack.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(calc16_target_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${calc16_target_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${calc16_target_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${calc16_target_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${calc16_target_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# wine64 itself, not the wine wrapper, which talks on stderr; with its
# prefix in the build tree, quiet, and without the .NET and HTML engines it
# would otherwise offer to download. No display is needed.
set(CMAKE_CROSSCOMPILING_EMULATOR
    /usr/bin/env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
    /usr/lib/wine/wine64)
