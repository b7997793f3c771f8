#!/bin/sh
# Configures, builds and tests every variant in turn, each a workflow preset
# of CMakePresets.json, in the order they stand there:
#   release   the static program as shipped, plus the man page, install,
#             package, style, static-analysis and benchmark smoke checks;
#   portable  the same program with the portable 64-bit word scanner;
#   sanitize  clang with AddressSanitizer and UndefinedBehaviorSanitizer,
#             and a bounded differential fuzzing run;
#   cross-<architecture>
#             the behavioural tests built for each other Linux architecture,
#             under qemu-user where this machine cannot run it;
#   cross-windows
#             calc16.exe for 64-bit Windows, its unit suites and the
#             end-to-end suites under wine, and its ZIP package.
set -eu
cd "$(dirname "$0")/.."
# As many tests at a time as this machine has processors, unless told.
CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL
# cmake lists them one a line, each name quoted (and its display name
# after it, where it has one), under a heading.
presets=$(cmake --workflow --list-presets | sed -n 's/^ *"\([^"]*\)".*/\1/p')
if [ -z "$presets" ]; then
    echo "tests/run_all.sh: CMakePresets.json lists no workflow presets" >&2
    exit 1
fi
for preset in $presets; do
    echo "=== $preset"
    cmake --workflow --preset "$preset"
done
echo "=== all variants passed"
