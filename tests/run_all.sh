#!/bin/sh
# Configures, builds and tests every variant in turn:
#   release   the static program as shipped, plus the man page, install,
#             package, style, static-analysis and benchmark smoke checks;
#   portable  the same program with the portable 64-bit word scanner;
#   sanitize  clang with AddressSanitizer and UndefinedBehaviorSanitizer,
#             and a bounded differential fuzzing run;
#   cross-aarch64, cross-s390x, cross-i686, cross-riscv64, cross-armhf,
#   cross-ppc64el
#             the behavioural tests built for 64-bit ARM (NEON scanner),
#             IBM Z (big-endian), 64-bit RISC-V, 32-bit ARM and 64-bit
#             little-endian POWER under qemu-user, and 32-bit x86;
#   cross-windows
#             calc16.exe for 64-bit Windows, its unit suites and the
#             end-to-end suites under wine, and its ZIP package.
set -eu
cd "$(dirname "$0")/.."
# As many tests at a time as this machine has processors, unless told.
CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL
for preset in release portable sanitize cross-aarch64 cross-s390x cross-i686 cross-riscv64 \
    cross-armhf cross-ppc64el cross-windows; do
    echo "=== $preset"
    cmake --workflow --preset "$preset"
done
echo "=== all variants passed"
