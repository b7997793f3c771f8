#!/bin/sh
# Checks that the freestanding calc16 is complete in itself: a static
# position-dependent executable with no interpreter, no dynamic section, no
# symbol left for anyone else to define, and nothing that only a C library
# start-up would do for it (constructors, thread-local storage). Its own
# _start runs main and nothing else, so any of these would be skipped
# silently rather than fail.
# usage: freestanding_check.sh EXECUTABLE READELF NM
set -eu
exe=$1 readelf=$2 nm=$3
status=0
fail() { echo "freestanding check: $*" >&2; status=1; }

"$readelf" -h "$exe" | grep -Eq 'Type: +EXEC' || fail "not a position-dependent executable (ET_EXEC)"
headers=$("$readelf" -W -l "$exe")
for kind in INTERP DYNAMIC TLS; do
    if printf '%s\n' "$headers" | grep -Eq "^ +$kind "; then
        fail "has a program header of type $kind"
    fi
done
# The MIPS linker resolves __gnu_local_gp, the global offset table's base
# that o32 code which is not position-independent loads gp from, to its own
# _gp, and leaves the symbol undefined in the table: that one is answered
# where _gp is defined.
undefined=$("$nm" -u "$exe")
if "$nm" "$exe" | grep -Eq ' [dD] _gp$'; then
    undefined=$(printf '%s\n' "$undefined" | grep -v ' __gnu_local_gp$' || true)
fi
[ -z "$undefined" ] || fail "symbols left undefined: $(echo $undefined)"
# Sections whose entries a C library start-up or exit would run.
"$readelf" -W -S "$exe" | sed -n 's/^ *\[ *[0-9]*\] *//p' | while read -r name type address offset size rest; do
    case $name in
        .init_array | .preinit_array | .fini_array | .ctors | .dtors | .init | .fini)
            if [ $((0x$size)) -ne 0 ]; then
                echo "freestanding check: $name holds $((0x$size)) bytes that would never run" >&2
                exit 1
            fi
            ;;
    esac
done || status=1
[ "$status" -eq 0 ] && echo "freestanding: $exe"
exit "$status"
