#!/bin/sh
# Checks that the freestanding calc16 is complete in itself and hardened as
# a distribution's programs are: a static position-independent executable
# (the kernel maps it at a random address) with no interpreter, only the
# relative relocations its own start-up applies, RELRO with every address
# bound at once, every word the start-up writes inside the RELRO region (the
# relocations' targets, the global offset table, the stack protector's
# guard, and where there is one the system-call entry or the block holding
# the canary's copy), no segment both writable and executable, no constants
# in the executable one, and where asked the control-flow properties; no
# symbol left for anyone else to define, and nothing that only a C library
# start-up would do for it (constructors, thread-local storage). Its own
# _start relocates it and runs main and nothing else, so any of these would
# be skipped silently rather than fail.
# usage: freestanding_check.sh EXECUTABLE READELF NM [COMPILE_OPTION...]
#   the options it was hardened with: -fcf-protection or
#   -mbranch-protection=standard among them, the image must carry the
#   control-flow properties
set -eu
exe=$1 readelf=$2 nm=$3
shift 3
status=0
fail() { echo "freestanding check: $*" >&2; status=1; }

undefined=$("$nm" -u "$exe")
[ -z "$undefined" ] || fail "symbols left undefined: $(echo $undefined)"
header=$("$readelf" -h "$exe")
printf '%s\n' "$header" | grep -Eq 'Type: +DYN' || fail "not position-independent (ET_DYN)"
headers=$("$readelf" -W -l "$exe")
for kind in INTERP TLS; do
    if printf '%s\n' "$headers" | grep -Eq "^ +$kind "; then
        fail "has a program header of type $kind"
    fi
done
printf '%s\n' "$headers" | grep -Eq "^ +DYNAMIC " || fail "has no program header of type DYNAMIC"
printf '%s\n' "$headers" | grep -Eq "^ +GNU_RELRO " || fail "has no program header of type GNU_RELRO"
symbol() { "$nm" "$exe" | awk -v s="$1" '$3 == s { print $1 }'; }
if printf '%s\n' "$header" | grep -q 'Machine: *MIPS'; then
    # The MIPS linker puts the dynamic section in a read-only segment.
    if printf '%s\n' "$headers" | grep -E '^ +DYNAMIC ' | grep -Eq ' RW'; then
        fail "the dynamic section is writable"
    fi
    # _start moves the global offset table's local entries, from
    # _GLOBAL_OFFSET_TABLE_ up to calc16_got_end: they must be the whole
    # table; a global entry would name a symbol that nothing resolves.
    dynamic=$("$readelf" -W -d "$exe")
    tag() { printf '%s\n' "$dynamic" | awk -v t="($1)" '$2 == t { print $3 }'; }
    gotsym=$(tag MIPS_GOTSYM) symtabno=$(tag MIPS_SYMTABNO) local=$(tag MIPS_LOCAL_GOTNO)
    [ $((gotsym)) -eq $((symtabno)) ] ||
        fail "global offset table entries for symbols $((gotsym)) to $((symtabno))"
    got=$("$readelf" -W -S "$exe" | sed -n 's/^ *\[ *[0-9]*\] *\.got  *[A-Z]*  *//p')
    got_address=$((0x$(echo "$got" | awk '{ print $1 }')))
    got_size=$((0x$(echo "$got" | awk '{ print $3 }')))
    entry=4
    printf '%s\n' "$header" | grep -q 'Class: *ELF64' && entry=8
    [ "$got_size" -eq $((local * entry)) ] ||
        fail "the global offset table holds $got_size bytes, not its $local local entries"
    [ $((0x$(symbol _GLOBAL_OFFSET_TABLE_))) -eq "$got_address" ] ||
        fail "_GLOBAL_OFFSET_TABLE_ is not where the table starts"
    [ $((0x$(symbol calc16_got_end))) -eq $((got_address + got_size)) ] ||
        fail "calc16_got_end is not where the global offset table ends"
fi
# What the start-up writes and the program then only reads must lie in the
# region it makes read-only before main: each relocation's target, the
# global offset table, the guard, i686's system-call entry and s390x's
# block with the canary's copy.
relro=$(printf '%s\n' "$headers" | awk '$1 == "GNU_RELRO" { print $3, $6 }')
relro_start=$(($(echo "$relro" | awk '{ print $1 }')))
relro_end=$((relro_start + $(echo "$relro" | awk '{ print $2 }')))
# outside_relro WHAT ADDRESS SIZE: fails unless [ADDRESS, ADDRESS+SIZE) is in it.
outside_relro() {
    if [ $(($2)) -lt "$relro_start" ] || [ $(($2 + $3)) -gt "$relro_end" ]; then
        fail "$1 at $2 lies outside the RELRO region"
    fi
}
word=4
printf '%s\n' "$header" | grep -q 'Class: *ELF64' && word=8
for target in $("$readelf" -W -r "$exe" | awk '/^[0-9a-f]+ / && $3 !~ /_NONE$/ { print $1 }'); do
    outside_relro "a relocation's target" "0x$target" "$word"
done
got=$("$readelf" -W -S "$exe" | sed -n 's/^ *\[ *[0-9]*\] *\.got  *[A-Z]*  *//p')
[ -z "$got" ] || outside_relro "the global offset table" "0x$(echo "$got" | awk '{ print $1 }')" \
    "0x$(echo "$got" | awk '{ print $3 }')"
for name in __stack_chk_guard calc16_system_call_entry _ZN6kernel12thread_blockE; do
    extent=$("$nm" -S "$exe" | awk -v s="$name" '$4 == s { print "0x" $1, "0x" $2 }')
    [ -z "$extent" ] || outside_relro "$name" $extent
done
[ -n "$(symbol __stack_chk_guard)" ] || fail "no stack protector guard"
# The flags column: R, W and E, in that order, with spaces between where
# one is missing.
if printf '%s\n' "$headers" | grep -E '^ +(LOAD|GNU_STACK) ' | grep -Eq ' RWE | RW?E +0x'; then
    fail "a segment is both writable and executable, or the stack is executable"
fi
# The executable segment holds code alone: constants have pages of their own.
code=$(printf '%s\n' "$headers" | awk '/^ +LOAD / && / R E / { n++ } END { print n + 0 }')
[ "$code" -eq 1 ] || fail "$code executable segments, not one"
mapping=$(printf '%s\n' "$headers" | sed -n '/Section to Segment mapping/,$p')
segment=$(printf '%s\n' "$headers" | awk '/^ +[A-Z_]+ +0x/ { if ($1 == "LOAD" && / R E /) print i; i++ }')
sections=$(printf '%s\n' "$mapping" | awk -v n="$segment" '$1 == sprintf("%02d", n) { $1 = ""; print }')
for section in $sections; do
    case $section in
        .text | .text.* | .init | .fini | .plt | .iplt) ;;
        *) fail "the executable segment holds $section" ;;
    esac
done
dynamic=$("$readelf" -W -d "$exe")
printf '%s\n' "$dynamic" | grep -Eq '\((FLAGS|FLAGS_1)\).*NOW' || fail "addresses not all bound at once (BIND_NOW)"
# MIPS has R_MIPS_REL32 where others have a relative relocation,
# relative only where it names no symbol, and an empty R_MIPS_NONE first.
other=$("$readelf" -W -r "$exe" | awk '/^[0-9a-f]+ / && NF >= 3 && !($3 ~ /_RELATIVE$|^R_MIPS_NONE$/ || ($3 == "R_MIPS_REL32" && NF == 3)) { print $3, $5 }' | sort -u)
[ -z "$other" ] || fail "relocations the start-up would not apply: $(echo $other)"
case " $* " in
    *" -fcf-protection "*)
        "$readelf" -W -n "$exe" | grep -q 'x86 feature: IBT, SHSTK' ||
            fail "no control-flow protection (IBT and SHSTK) marked" ;;
esac
case " $* " in
    *" -mbranch-protection=standard "*)
        "$readelf" -W -n "$exe" | grep -q 'AArch64 feature: BTI, PAC' ||
            fail "no branch protection (BTI and PAC) marked" ;;
esac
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
