#!/bin/sh
# The system calls of a run of `12 30 +` through a pipe, in order, as strace
# sees them, held to the list docs/design.md gives: one call more or fewer
# on the commonest input (a descriptor opened that the run does without, a
# second look) is a change to be made knowingly, in both places. Status 77
# (skipped) where strace is missing or cannot trace.
# usage: pipe_calls_check.sh EXECUTABLE CALL...
set -eu
exe=$1
shift
command -v strace >/dev/null || { echo "no strace here"; exit 77; }
strace -qq -o /dev/null true 2>/dev/null || { echo "strace cannot trace here"; exit 77; }
log=$(mktemp "${TMPDIR:-/tmp}/calc16-pipe-calls.XXXXXX")
trap 'rm -f "$log"' EXIT

# The program's own exec is strace's doing.
out=$(printf '12 30 +' | strace -qq -e 'trace=!execve' -o "$log" "$exe") ||
    { echo "status $? for 12 30 +"; cat "$log"; exit 1; }
[ "$out" = 42 ] || { echo "'$out' for 12 30 +"; exit 1; }
# Where a long has 32 bits the seek is _llseek, which takes its offset in
# two halves: the same call to this list.
calls=$(sed 's/(.*//; s/^_llseek$/lseek/' "$log" | tr '\n' ' ')
[ "$calls" = "$* " ] || {
    echo "the pipe run made: $calls"
    echo "rather than:       $*"
    cat "$log"
    exit 1
}
echo "the pipe run made: $*"
