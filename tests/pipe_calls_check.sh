#!/bin/sh
# The system calls of a run of `12 30 +` through a pipe, or from a file, in
# order, as strace sees them, held to the lists docs/design.md gives: one
# call more or fewer on the commonest inputs (a descriptor opened that the
# run does without, a second look, the kind asked of a file that seeks) is a
# change to be made knowingly, in both places. Status 77 (skipped) where
# strace is missing or cannot trace.
# usage: pipe_calls_check.sh EXECUTABLE pipe|file CALL...
set -eu
exe=$1
input=$2
shift 2
command -v strace >/dev/null || { echo "no strace here"; exit 77; }
strace -qq -o /dev/null true 2>/dev/null || { echo "strace cannot trace here"; exit 77; }
log=$(mktemp "${TMPDIR:-/tmp}/calc16-pipe-calls.XXXXXX")
file=$(mktemp "${TMPDIR:-/tmp}/calc16-pipe-calls-input.XXXXXX")
trap 'rm -f "$log" "$file"' EXIT
printf '12 30 +' >"$file"

# The program's own exec is strace's doing.
case $input in
pipe) out=$(cat "$file" | strace -qq -e 'trace=!execve' -o "$log" "$exe") ;;
file) out=$(strace -qq -e 'trace=!execve' -o "$log" "$exe" <"$file") ;;
*) echo "usage: pipe_calls_check.sh EXECUTABLE pipe|file CALL..."; exit 2 ;;
esac || { echo "status $? for 12 30 + from a $input"; cat "$log"; exit 1; }
[ "$out" = 42 ] || { echo "'$out' for 12 30 + from a $input"; exit 1; }
# Where a long has 32 bits the seek is _llseek, which takes its offset in
# two halves: the same call to this list.
calls=$(sed 's/(.*//; s/^_llseek$/lseek/' "$log" | tr '\n' ' ')
[ "$calls" = "$* " ] || {
    echo "the $input run made: $calls"
    echo "rather than:        $*"
    cat "$log"
    exit 1
}
echo "the $input run made: $*"
