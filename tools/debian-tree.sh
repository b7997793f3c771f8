#!/bin/sh
# The tree the maintainer's package checks build from (cross-package-check.sh,
# hardening-package-check.sh): the files git tracks or would, as they lie in
# the working tree, so that what is checked is what is being worked on,
# copied into DIRECTORY/calc16-VERSION beside a debian/ of its own that names
# only the build system (dh with cmake and ninja), as a distribution's first
# packaging of calc16 would. Its debian/rules builds no tests under
# DEB_BUILD_OPTIONS=nocheck, as docs/building.md, For distributions, says a
# packager's does. Prints the copy's path.
#
#   sh tools/debian-tree.sh DIRECTORY
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "debian tree: $*" >&2; exit 1; }
if [ "$#" -ne 1 ] || [ ! -d "$1" ]; then
    fail "usage: debian-tree.sh DIRECTORY (an existing one)"
fi

version=$(sed -n 's/^ *VERSION \([0-9][0-9.]*\)$/\1/p' "$root/CMakeLists.txt" | head -n 1)
[ -n "$version" ] || fail "no VERSION in project() of CMakeLists.txt"
source=$1/calc16-$version
mkdir -p "$source"
(cd "$root" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -) |
    tar -xf - -C "$source"
[ ! -e "$source/debian" ] || fail "the tree has a debian/ of its own"

mkdir -p "$source/debian/source"
echo '3.0 (native)' >"$source/debian/source/format"
cat >"$source/debian/control" <<'EOF'
Source: calc16
Section: utils
Priority: optional
Maintainer: calc16 developers <maintainers@calc16.invalid>
Build-Depends: debhelper-compat (= 13), cmake, ninja-build,
 googletest <!nocheck>, libgtest-dev:native <!nocheck>, qemu-user-static <!nocheck>
Standards-Version: 4.6.2
Rules-Requires-Root: no

Package: calc16
Architecture: any
Depends: ${shlibs:Depends}, ${misc:Depends}
Description: one-shot 16-bit integer calculator for the console
 calc16 reads two integers and an operator from standard input and writes
 the result in 16-bit two's-complement arithmetic.
EOF
cat >"$source/debian/rules" <<'EOF'
#!/usr/bin/make -f
%:
	dh $@ --buildsystem=cmake+ninja

override_dh_auto_configure:
	dh_auto_configure -- $(if $(filter nocheck,$(DEB_BUILD_OPTIONS)),-DBUILD_TESTING=OFF)
EOF
chmod 755 "$source/debian/rules"
cat >"$source/debian/changelog" <<EOF
calc16 ($version) unstable; urgency=medium

  * A maintainer's package check's build.

 -- calc16 developers <maintainers@calc16.invalid>  $(date -R)
EOF
cat >"$source/debian/copyright" <<'EOF'
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: calc16

Files: *
Copyright: 2026 calc16 developers
License: MIT
EOF
echo "$source"
