#!/bin/sh
# Installs the build into a scratch prefix, packages it as a .deb and as a
# release tarball, and checks each route: what lands where, with which owner
# and mode, that lintian finds nothing to object to in the .deb, and that
# the installed or unpacked program works.
# usage: install_check.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1 source=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/calc16-install.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "install check: $*" >&2; exit 1; }
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cached CMAKE_PROJECT_VERSION)
# The freestanding program is static whatever CALC16_STATIC says.
static=$(cached CALC16_STATIC)
[ "$(cached CALC16_FREESTANDING)" != ON ] || static=ON
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"

# check_works WHAT CALC16: runs a typical calculation and one that wraps.
check_works() {
    result=$(printf '12 30 +' | "$2")
    [ "$result" = 42 ] || fail "$1 wrote '$result' for 12 30 +"
    result=$(printf '200 200 *' | "$2")
    [ "$result" = -25536 ] || fail "$1 wrote '$result' for 200 200 *"
}

# check_man_page WHAT FILE: the compressed page is the generated one and
# names this version.
check_man_page() {
    [ -f "$2" ] || fail "$1 has no manual page"
    gzip -dc "$2" | cmp -s - "$build/man/calc16.1" ||
        fail "$1's manual page differs from $build/man/calc16.1"
    gzip -dc "$2" | head -n 1 | grep -q "\"calc16 $version\"" ||
        fail "$1's manual page does not name version $version in .TH"
}

# check_listing WHAT: reads `tar tv` lines on standard input; every entry is
# root's, directories 0755, calc16 0755 and every other file 0644.
check_listing() {
    while read -r mode owner _ _ _ path; do
        case $owner in
            root/root | 0/0) ;;
            *) fail "$1: $path belongs to $owner, not root" ;;
        esac
        case $mode:$path in
            drwxr-xr-x:*/ | -rwxr-xr-x:*/bin/calc16 | -rw-r--r--:*) ;;
            *) fail "$1: $path has mode $mode" ;;
        esac
        case $mode:$path in
            -rw-r--r--:*/bin/calc16) fail "$1: $path is not executable" ;;
        esac
    done
}

# check_shipped_binary WHAT FILE: stripped, and static when built so: with
# no program interpreter it needs nothing from the system it runs on.
check_shipped_binary() {
    sections=$(readelf -S -W "$2")
    if echo "$sections" | grep -q -E '\.(symtab|comment)\b'; then
        fail "$1: calc16 is not stripped of symbols and compiler notes"
    fi
    if [ "$static" = ON ] && readelf -l -W "$2" | grep -q INTERP; then
        fail "$1: calc16 needs a dynamic loader, though CALC16_STATIC is ON"
    fi
}

# From source.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
[ -x "$work/prefix/bin/calc16" ] || fail "no executable at PREFIX/bin/calc16"
check_works "installed calc16" "$work/prefix/bin/calc16"
check_man_page "the install" "$work/prefix/share/man/man1/calc16.1.gz"
for doc in LICENSE README.md; do
    cmp -s "$work/prefix/share/doc/calc16/$doc" "$source/$doc" ||
        fail "PREFIX/share/doc/calc16/$doc is missing or differs from $doc"
done
[ ! -e "$work/prefix/share/lintian" ] || fail "an install into a prefix of one's own has lintian's override"
# As a distribution's build installs into its package: into /usr, under
# DESTDIR; a static program takes lintian's override with it.
DESTDIR=$work/destdir cmake --install "$build" --prefix /usr >/dev/null
override=$work/destdir/usr/share/lintian/overrides/calc16
if [ "$static" = ON ]; then
    cmp -s "$override" "$source/packaging/lintian-overrides" ||
        cmp -s "$override" "$source/packaging/lintian-overrides-static-pie" ||
        fail "an install into /usr has no lintian override for the static program"
    [ "$(stat -c %a "$override")" = 644 ] || fail "the installed lintian override has mode $(stat -c %a "$override")"
else
    [ ! -e "$override" ] || fail "an install into /usr has a lintian override, though calc16 is dynamic"
fi

# The packages are made under a umask that would strip other users' access,
# which they must not inherit.
(cd "$work" && umask 077 &&
    cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >/dev/null &&
    cpack --config "$build/CPackConfig.cmake" -G TGZ -B "$work/package" >/dev/null)

# The .deb.
set -- "$work"/package/calc16_"$version"_*.deb
deb=$1
[ -f "$deb" ] || fail "cpack made no calc16_${version}_ARCH.deb"
listing=$(dpkg-deb -c "$deb")
echo "$listing" | check_listing "the .deb"
[ "$(dpkg-deb -f "$deb" Package)" = calc16 ] || fail "wrong package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the .deb is not version $version"
dpkg-deb -f "$deb" Maintainer | grep -q '@' || fail "no maintainer address"
dpkg-deb -f "$deb" Description | grep -q '16-bit' || fail "no description"
dpkg-deb -x "$deb" "$work/unpacked"
check_works "packaged calc16" "$work/unpacked/usr/bin/calc16"
check_shipped_binary "the .deb" "$work/unpacked/usr/bin/calc16"
check_man_page "the .deb" "$work/unpacked/usr/share/man/man1/calc16.1.gz"
doc=$work/unpacked/usr/share/doc/calc16
latest=$(gzip -dc "$doc/changelog.gz" | sed -n '1s/^calc16 (\([^)]*\)).*/\1/p')
[ "$latest" = "$version" ] ||
    fail "packaging/changelog starts at version '$latest', not $version: add an entry"
holder=$(sed -n 's/^Copyright (c) //p' "$source/LICENSE")
grep -q -x "Copyright: $holder" "$doc/copyright" ||
    fail "the copyright file does not name '$holder' as LICENSE does"
grep -q -x 'License: Expat' "$doc/copyright" || fail "the copyright file names no Expat licence"
grep -q "^ Permission is hereby granted" "$doc/copyright" ||
    fail "the copyright file lacks the licence text"
# Overrides that no longer match anything are reported too, so that they
# cannot outlive their reason.
command -v lintian >/dev/null || fail "lintian is not installed"
status=0
lintian --fail-on error,warning --display-info --pedantic "$deb" >"$work/lintian" 2>&1 || status=$?
report=$(grep -v 'running with root privileges is not recommended' "$work/lintian") || true
if [ "$status" -ne 0 ] || echo "$report" | grep -q -E 'unused-override|mismatched-override'; then
    fail "lintian objects to $(basename "$deb") (status $status):
$report"
fi

# The tarball.
set -- "$work"/package/calc16-"$version"-*.tar.gz
tarball=$1
[ -f "$tarball" ] || fail "cpack made no calc16-$version-SYSTEM.tar.gz"
top=$(basename "$tarball" .tar.gz)
listing=$(tar -tvzf "$tarball")
echo "$listing" | check_listing "the tarball"
mkdir "$work/release"
tar -xzf "$tarball" -C "$work/release"
check_works "calc16 from the tarball" "$work/release/$top/bin/calc16"
check_shipped_binary "the tarball" "$work/release/$top/bin/calc16"
check_man_page "the tarball" "$work/release/$top/share/man/man1/calc16.1.gz"
for doc in LICENSE README.md; do
    cmp -s "$work/release/$top/$doc" "$source/$doc" || fail "the tarball's $doc is missing or differs"
done

echo "installed, and packaged as $(basename "$deb") and $(basename "$tarball")"
[ -z "$report" ] || echo "lintian notes:
$report"
