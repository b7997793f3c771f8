#!/bin/sh
# Packages the build as a .deb and checks its label: the Debian
# architecture of the machine the program runs on, read from its ELF
# header here and looked up in the architectures' facts
# (ARCH_DIR/<name>/arch.cmake: the ELF machine, class and byte order each
# folder's programs have, and the Debian names it serves), not taken from
# what configure decided, and not the build machine's.
# usage: deb_architecture.sh BUILD_DIR READELF ARCH_DIR
set -eu
build=$1 readelf=$2 arch=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/calc16-deb-architecture.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "deb architecture: $*" >&2; exit 1; }

header=$("$readelf" -h "$build/calc16")
field() { echo "$header" | sed -n "s/^ *$1: *//p"; }
class=$(field Class) machine=$(field Machine) flags=$(field Flags)
case $(field Data) in *little*) endian=little ;; *) endian=big ;; esac

# fact FILE NAME: the value of one set(NAME VALUE) line, unquoted.
fact() { sed -n "s/^set($2 \"*\([^\"]*\)\"*)\$/\1/p" "$1"; }
# The folder whose programs have this header; of its Debian names, the one
# whose word the flags show, else the one that names none.
expected=""
for facts in "$arch"/*/arch.cmake; do
    [ "$(fact "$facts" calc16_arch_elf_machine)" = "$machine" ] &&
        [ "$(fact "$facts" calc16_arch_elf_class)" = "$class" ] &&
        [ "$(fact "$facts" calc16_arch_byte_order)" = "$endian" ] || continue
    plain=""
    for name in $(fact "$facts" calc16_arch_debian); do
        word=$(fact "$facts" "calc16_arch_${name}_elf_flags")
        if [ -z "$word" ]; then
            plain=$name
        else
            case $flags in *"$word"*) expected=$name ;; esac
        fi
    done
    [ -n "$expected" ] || expected=$plain
done
[ -n "$expected" ] || fail "no folder of $arch has programs of $machine, $class, $endian endian"

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >/dev/null) ||
    fail "cpack made no .deb"
set -- "$work"/calc16_*.deb
[ -f "$1" ] || fail "cpack made no calc16_VERSION_ARCH.deb"
label=$(dpkg-deb -f "$1" Architecture)
[ "$label" = "$expected" ] || fail "$(basename "$1") says $label, for a program built for $expected"
case $1 in
    *_"$expected".deb) ;;
    *) fail "$(basename "$1") is not named for $expected" ;;
esac
echo "$(basename "$1"): $label, as $machine"
