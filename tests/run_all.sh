#!/bin/sh
# Configures, builds and tests every variant, each a workflow preset of
# CMakePresets.json in the order they stand there, two at a time:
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
# Twice as many tests at a time as this machine has processors, unless
# told: many of them spend their time waiting (for an emulator to start, a
# writer's pause, a time limit), and the processors would idle meanwhile.
CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(($(nproc) * 2))}
export CTEST_PARALLEL_LEVEL
# cmake lists them one a line, each name quoted (and its display name
# after it, where it has one), under a heading.
presets=$(cmake --workflow --list-presets | sed -n 's/^ *"\([^"]*\)".*/\1/p')
if [ -z "$presets" ]; then
    echo "tests/run_all.sh: CMakePresets.json lists no workflow presets" >&2
    exit 1
fi
# Two variants at a time, each in turn joined by the next: one's serial
# steps (configuring, linking, its longest test alone at the end) leave
# processors that the other's compiling and testing take. Each one's output
# is held back and shown whole once it ends, in order.
logs=$(mktemp -d "${TMPDIR:-/tmp}/calc16-run-all.XXXXXX")
trap 'rm -rf "$logs"' EXIT
running=""
finish() {
    name=${1%% *}
    status=0
    wait "${1#* }" || status=$?
    echo "=== $name"
    cat "$logs/$name"
    if [ "$status" -ne 0 ]; then
        echo "=== $name failed"
        wait
        exit "$status"
    fi
}
for preset in $presets; do
    echo "=== $preset started"
    cmake --workflow --preset "$preset" >"$logs/$preset" 2>&1 &
    [ -z "$running" ] || finish "$running"
    running="$preset $!"
done
finish "$running"
echo "=== all variants passed"
