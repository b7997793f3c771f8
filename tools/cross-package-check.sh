#!/bin/sh
# A maintainer's check before a release, not part of the test command (it
# builds a whole package for each architecture, minutes apiece): packages
# calc16 as a distribution would, cross-built with its tests, for each
# Debian architecture named, from a debian/ of its own that names only the
# build system (dh with cmake and ninja), made in a temporary directory
# beside a copy of the tree. It passes where dpkg-buildpackage -a ARCH
# builds the package and runs every test under the architecture's emulator,
# with no patch to the project: configure takes the emulator from the
# architecture's facts, since debhelper passes none.
#
#   sh tools/cross-package-check.sh [ARCH...]    default: armel mipsel
#
# Needs dpkg-dev, debhelper, crossbuild-essential-ARCH for each ARCH, and
# what the debian/control below lists for the tests (googletest,
# libgtest-dev, qemu-user-static); docs/building.md, For distributions,
# says why each. Each package's build log is kept if it fails.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
[ "$#" -gt 0 ] || set -- armel mipsel
work=$(mktemp -d "${TMPDIR:-/tmp}/calc16-cross-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "cross-package check: $*" >&2; exit 1; }
for program in dpkg-buildpackage dh; do
    command -v "$program" >/dev/null || fail "$program is not installed (dpkg-dev, debhelper)"
done

version=$(sed -n 's/^ *VERSION \([0-9][0-9.]*\)$/\1/p' "$root/CMakeLists.txt" | head -n 1)
[ -n "$version" ] || fail "no VERSION in project() of CMakeLists.txt"
# The files git tracks or would, as they lie in the working tree, so that
# what is checked is what is being worked on.
source=$work/calc16-$version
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
printf '#!/usr/bin/make -f\n%%:\n\tdh $@ --buildsystem=cmake+ninja\n' >"$source/debian/rules"
chmod 755 "$source/debian/rules"
cat >"$source/debian/changelog" <<EOF
calc16 ($version) unstable; urgency=medium

  * The cross-package check's build.

 -- calc16 developers <maintainers@calc16.invalid>  $(date -R)
EOF
cat >"$source/debian/copyright" <<'EOF'
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: calc16

Files: *
Copyright: calc16 developers
License: MIT
EOF

status=0
for arch in "$@"; do
    log=$work/$arch.log
    printf 'cross-package check: %s ... ' "$arch"
    if (cd "$source" && dpkg-buildpackage -a "$arch" -b -us -uc) >"$log" 2>&1; then
        # The tests ran, under the emulator, and none failed.
        summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1)
        emulator=$(sed -n 's/^-- calc16: the tests run under //p' "$log" | head -n 1)
        if [ -z "$summary" ] || [ -z "$emulator" ]; then
            echo "built, but ran no tests under an emulator"
            cp "$log" "${TMPDIR:-/tmp}/calc16-cross-package-$arch.log"
            status=1
        else
            echo "$summary, under $emulator"
        fi
    else
        echo "failed (log: ${TMPDIR:-/tmp}/calc16-cross-package-$arch.log)"
        cp "$log" "${TMPDIR:-/tmp}/calc16-cross-package-$arch.log"
        status=1
    fi
    rm -f "$work"/calc16_*.deb "$work"/calc16_*.buildinfo "$work"/calc16_*.changes \
        "$work"/calc16-dbgsym_*.deb
    rm -rf "$source/obj-"* "$source/debian/calc16" "$source/debian/.debhelper" \
        "$source/debian/debhelper-build-stamp" "$source/debian/files" \
        "$source/debian/calc16.substvars"
done
exit "$status"
