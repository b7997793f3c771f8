#!/bin/sh
# A maintainer's check before a release, not part of the test command:
# packages calc16 as Debian would with every hardening feature asked for
# (DEB_BUILD_MAINT_OPTIONS=hardening=+all) and without its tests
# (DEB_BUILD_OPTIONS=nocheck: the package's program and nothing else built),
# for each Debian architecture named, from the minimal debian/ that
# tools/debian-tree.sh makes, and reads the result as a packager's checkers
# do: Debian's hardening-check on the packaged program, and blhc, plain and
# --debian, on the build log. It passes where every answer that is not clean
# is one that docs/building.md's table under For distributions lists for
# that architecture, with what the checker looks for and what shows the
# real property instead, and every answer listed there for it is given: a
# change to the program or to the checkers that moves one shows either way.
#
#   sh tools/hardening-package-check.sh [ARCH...]
#       default: this machine's Debian architecture, and each other one
#       that src/linux/arch/ names and whose cross compiler is installed
#
# Needs dpkg-dev, debhelper, cmake, ninja-build, devscripts
# (hardening-check), blhc, and each other ARCH's cross compiler
# (g++-TRIPLE); no crossbuild-essential, since nothing is built against
# the C library. About five seconds an architecture. Each build log and
# the checkers' answers are kept where the check fails.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "hardening package check: $*" >&2; exit 1; }
for program in dpkg-buildpackage dh dpkg-deb hardening-check blhc; do
    command -v "$program" >/dev/null ||
        fail "$program is not installed (dpkg-dev, debhelper, devscripts, blhc)"
done
native=$(dpkg --print-architecture)

# fact FILE NAME: the value of one set(NAME VALUE) line, unquoted.
fact() { sed -n "s/^set($2 \"*\([^\"]*\)\"*)\$/\1/p" "$1"; }
# Every Debian name the folders' facts give, with its GNU triple.
names=""
for facts in "$root"/src/linux/arch/*/arch.cmake; do
    for name in $(fact "$facts" calc16_arch_debian); do
        names="$names $name:$(fact "$facts" "calc16_arch_${name}_triple")"
    done
done
if [ "$#" -eq 0 ]; then
    set -- "$native"
    for entry in $names; do
        name=${entry%%:*}
        [ "$name" != "$native" ] && command -v "${entry#*:}-g++" >/dev/null && set -- "$@" "$name"
    done
fi

# The answers the table lists, one "CHECKER<tab>ARCH<tab>ANSWER" line each:
# its rows are "| checker | `answer` | architectures | ... |", where the
# architectures are "every architecture", "every architecture but NAME..."
# or the names themselves.
table=$root/docs/building.md
all=$(for entry in $names; do printf '%s ' "${entry%%:*}"; done)
all=${all% }
expected=$(awk -F' [|] ' -v all="$all" '
    /^[|] (hardening-check|blhc)/ {
        checker = substr($1, 3); answer = $2; where = $3
        if (answer !~ /^`[^`]*`$/) next
        answer = substr(answer, 2, length(answer) - 2)
        gsub(/,/, " ", where)
        if (where ~ /^every architecture but /) {
            sub(/^every architecture but /, "", where); split(where, but, " ")
            n = split(all, names, " ")
            for (i = 1; i <= n; i++) {
                listed = 0
                for (j in but) if (but[j] == names[i]) listed = 1
                if (!listed) print checker "\t" names[i] "\t" answer
            }
        } else {
            if (where == "every architecture") where = all
            n = split(where, names, " ")
            for (i = 1; i <= n; i++) print checker "\t" names[i] "\t" answer
        }
    }' "$table")
[ -n "$expected" ] || fail "docs/building.md lists no checker's answers (a table of | hardening-check | ... rows)"

work=$(mktemp -d "${TMPDIR:-/tmp}/calc16-hardening-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
source=$(sh "$root/tools/debian-tree.sh" "$work") || exit 1

status=0
for arch in "$@"; do
    case " $all " in
        *" $arch "*) ;;
        *) fail "$arch is no Debian architecture that src/linux/arch/ names ($all)" ;;
    esac
    log=$work/$arch.log answers=$work/$arch.answers
    printf 'hardening package check: %s ... ' "$arch"
    cross=""
    [ "$arch" = "$native" ] || cross="-a $arch"
    # shellcheck disable=SC2086 # cross is empty or two words
    if ! (cd "$source" && DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_BUILD_OPTIONS=nocheck \
            dpkg-buildpackage $cross -Pnocheck -b -us -uc) >"$log" 2>&1; then
        echo "failed to build (log: ${TMPDIR:-/tmp}/calc16-hardening-package-$arch.log)"
        cp "$log" "${TMPDIR:-/tmp}/calc16-hardening-package-$arch.log"
        status=1
        continue
    fi
    rm -rf "$work/unpacked"
    dpkg-deb -x "$work/calc16_${source##*-}_$arch.deb" "$work/unpacked"
    # Each answer that is not clean, as the table writes it: hardening-check's
    # lines but the good ones (its first line names the file), and blhc's,
    # each of which ends with the whole command: only the output it makes is
    # kept of that.
    {
        hardening-check "$work/unpacked/usr/bin/calc16" 2>>"$log" | sed '1d; s/^ *//' |
            grep -v ': yes$' | sed 's/^/hardening-check	/' || true
        for mode in "" --debian; do
            blhc $mode "$log" | sed 's/^\([^:]*:\).* -o \([^ ]*\) .*$/\1 ... -o \2 .../' |
                sed "s/^/blhc${mode:+ $mode}	/" || true
        done
    } >"$answers"
    listed=$(printf '%s\n' "$expected" | awk -F'\t' -v a="$arch" '$2 == a { print $1 "\t" $3 }')
    unlisted=$(printf '%s\n' "$listed" | grep -vxF -f - "$answers" || true)
    missing=$(printf '%s\n' "$listed" | grep -vxF -f "$answers" || true)
    if [ -z "$unlisted" ] && [ -z "$missing" ]; then
        echo "$(wc -l <"$answers") answers, each one docs/building.md lists"
    else
        echo "answers other than docs/building.md lists (log and answers:" \
            "${TMPDIR:-/tmp}/calc16-hardening-package-$arch.*)"
        [ -z "$unlisted" ] || printf '%s\n' "$unlisted" | sed 's/^/  not listed: /; s/\t/: /'
        [ -z "$missing" ] || printf '%s\n' "$missing" | sed 's/^/  listed, not given: /; s/\t/: /'
        cp "$log" "${TMPDIR:-/tmp}/calc16-hardening-package-$arch.log"
        cp "$answers" "${TMPDIR:-/tmp}/calc16-hardening-package-$arch.answers"
        status=1
    fi
    rm -f "$work"/calc16_*.deb "$work"/calc16_*.buildinfo "$work"/calc16_*.changes \
        "$work"/calc16-dbgsym_*.deb
    rm -rf "$source/obj-"* "$source/debian/calc16" "$source/debian/.debhelper" \
        "$source/debian/debhelper-build-stamp" "$source/debian/files" \
        "$source/debian/calc16.substvars"
done
exit "$status"
