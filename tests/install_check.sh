#!/bin/sh
# Installs the build into a scratch prefix and packages it as a .deb, then
# checks that both put calc16 and its manual page in place and that the
# installed program works.
# usage: install_check.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1 source=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/calc16-install.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "install check: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
[ -x "$work/prefix/bin/calc16" ] || fail "no executable at PREFIX/bin/calc16"
cmp -s "$work/prefix/share/man/man1/calc16.1" "$source/man/calc16.1" ||
    fail "PREFIX/share/man/man1/calc16.1 is missing or differs from man/calc16.1"
result=$(printf '12 30 +' | "$work/prefix/bin/calc16")
[ "$result" = 42 ] || fail "installed calc16 wrote '$result' for 12 30 +"

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/*.deb)
contents=$(dpkg-deb -c "$deb")
echo "$contents" | grep -q ' \./usr/bin/calc16$' || fail "the .deb has no /usr/bin/calc16"
echo "$contents" | grep -q ' \./usr/share/man/man1/calc16\.1' || fail "the .deb has no man page"
[ "$(dpkg-deb -f "$deb" Package)" = calc16 ] || fail "wrong package name"
dpkg-deb -f "$deb" Maintainer | grep -q '@' || fail "no maintainer address"
dpkg-deb -f "$deb" Description | grep -q '16-bit' || fail "no description"
dpkg-deb -x "$deb" "$work/unpacked"
result=$(printf '200 200 *' | "$work/unpacked/usr/bin/calc16")
[ "$result" = -25536 ] || fail "packaged calc16 wrote '$result' for 200 200 *"
echo "installed and packaged: $(basename "$deb")"
