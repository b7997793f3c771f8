#!/bin/sh
# A maintainer's check before a release, not part of the test command (it
# builds a whole package for each architecture, minutes apiece): packages
# calc16 as a distribution would, cross-built with its tests, for each
# Debian architecture named, from a debian/ of its own that names only the
# build system (dh with cmake and ninja), made in a temporary directory
# beside a copy of the tree (tools/debian-tree.sh). It passes where
# dpkg-buildpackage -a ARCH builds the package and runs every test under the
# architecture's emulator, with no patch to the project: configure takes the
# emulator from the architecture's facts, since debhelper passes none.
#
#   sh tools/cross-package-check.sh [ARCH...]    default: armel mipsel
#
# Needs dpkg-dev, debhelper, crossbuild-essential-ARCH for each ARCH, and
# what the debian/control of tools/debian-tree.sh lists for the tests
# (googletest, libgtest-dev, qemu-user-static); docs/building.md, For
# distributions, says why each. Each package's build log is kept if it
# fails.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
[ "$#" -gt 0 ] || set -- armel mipsel
work=$(mktemp -d "${TMPDIR:-/tmp}/calc16-cross-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "cross-package check: $*" >&2; exit 1; }
for program in dpkg-buildpackage dh; do
    command -v "$program" >/dev/null || fail "$program is not installed (dpkg-dev, debhelper)"
done

# The tree and its debian/, as tools/debian-tree.sh makes them.
source=$(sh "$root/tools/debian-tree.sh" "$work") || exit 1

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
