#!/bin/sh
# Packages the Windows build as cpack's ZIP and checks it: it holds
# calc16.exe, LICENSE and README.md and nothing else, the program imports
# only what every Windows has, and the unpacked program works under wine.
# usage: package_check.sh BUILD_DIR SOURCE_DIR OBJDUMP WINE_COMMAND...
set -eu
build=$1 source=$2 objdump=$3
shift 3
work=$(mktemp -d "${TMPDIR:-/tmp}/calc16-zip.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "package check: $*" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G ZIP -B "$work/package" >/dev/null)
top=calc16-$version-win64
zip=$work/package/$top.zip
[ -f "$zip" ] || fail "cpack made no $top.zip"
listing=$(cmake -E tar tf "$zip" | grep -v '/$' | sort)
expected=$(printf '%s\n' "$top/LICENSE" "$top/README.md" "$top/calc16.exe")
[ "$listing" = "$expected" ] || fail "$top.zip holds:
$listing
rather than:
$expected"

mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
for doc in LICENSE README.md; do
    cmp -s "$work/unpacked/$top/$doc" "$source/$doc" || fail "the archive's $doc differs from $doc"
done
program=$work/unpacked/$top/calc16.exe
# Static: no C++ runtime or thread library to ship beside it.
imports=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort)
[ "$imports" = "$(printf '%s\n' KERNEL32.dll msvcrt.dll)" ] ||
    fail "calc16.exe imports $(echo "$imports" | tr '\n' ' ')rather than KERNEL32.dll and msvcrt.dll alone"
result=$(printf '12 30 +' | "$@" "$program")
[ "$result" = 42 ] || fail "the unpacked calc16.exe wrote '$result' for 12 30 +"
echo "packaged as $top.zip"
