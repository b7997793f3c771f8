#!/bin/sh
# Packages the build as a .deb and checks its label: the Debian
# architecture of the machine the program runs on, read from its ELF
# header here, not from what configure decided, and not the build
# machine's.
# usage: deb_architecture.sh BUILD_DIR READELF
set -eu
build=$1 readelf=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/calc16-deb-architecture.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "deb architecture: $*" >&2; exit 1; }

header=$("$readelf" -h "$build/calc16")
field() { echo "$header" | sed -n "s/^ *$1: *//p"; }
class=$(field Class) machine=$(field Machine) flags=$(field Flags)
case $(field Data) in *little*) endian=little ;; *) endian=big ;; esac
case $machine:$class:$endian in
    "Advanced Micro Devices X86-64:ELF64:little") expected=amd64 ;;
    AArch64:ELF64:little) expected=arm64 ;;
    "Intel 80386:ELF32:little") expected=i386 ;;
    ARM:ELF32:little)
        case $flags in
            *hard-float*) expected=armhf ;;
            *) expected=armel ;;
        esac ;;
    RISC-V:ELF64:little) expected=riscv64 ;;
    PowerPC64:ELF64:little) expected=ppc64el ;;
    "IBM S/390:ELF64:big") expected=s390x ;;
    "MIPS R3000:ELF64:little") expected=mips64el ;;
    "MIPS R3000:ELF32:little") expected=mipsel ;;
    *) fail "no Debian architecture known here for $machine, $class, $endian endian" ;;
esac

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
