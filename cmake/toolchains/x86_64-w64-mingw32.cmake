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
#
# It is started by setarch -R. Debian's wine64 has no preloader to reserve
# its address ranges before anything else is mapped, and the kernel puts its
# heap at a random place up to 1 GiB past the program: about one start in
# 5000 the heap lands where wine maps the shared user data (0x7ffe0000), and
# wine64 stops at once with status 1 ("failed to map the shared user data"),
# which the tests, at thousands of runs, would meet in every other run.
# Without randomisation the heap follows the program, far below.
set(CMAKE_CROSSCOMPILING_EMULATOR
    /usr/bin/env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
    /usr/bin/setarch x86_64 -R /usr/lib/wine/wine64)
