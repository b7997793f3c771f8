#!/bin/sh
# Builds the program and its packages twice, side by side, from two copies
# of the source tree that differ in all that may leak into them: their
# paths, the umask (022 and 077), the time zone, the locale, the clock (one
# runs 397 days ahead under faketime) and, where the check runs as root,
# the user (the second build is uid 65534's); then holds the two to the same
# bytes, artefact by artefact. cmp decides; diffoscope, where installed,
# shows a difference.
# usage: reproducible_check.sh SOURCE_DIR ARTEFACTS [CMAKE_ARGUMENT...]
#   ARTEFACTS: comma-separated, each a cpack generator (DEB, TGZ, ZIP),
#   "source" (cpack's source package) or "dist" (the source release); the
#   program itself is always compared.
# Each copy is a clone of SOURCE_DIR's repository at its HEAD, with the
# working tree's files over it (those git tracks or would), so that what is compared is what is
# being worked on while the time of the last commit is the packages' time.
set -eu
fail() { echo "reproducible check: $*" >&2; exit 1; }

# is_checkout DIR: DIR is the top of a git checkout with a commit (not a
# tree unpacked inside one).
is_checkout() {
    command -v git >/dev/null && git -C "$1" rev-parse --verify --quiet HEAD >/dev/null 2>&1 &&
        [ "$(git -C "$1" rev-parse --show-toplevel)" = "$(cd "$1" && pwd -P)" ]
}

# copy_source SOURCE DIR [CLONE_OPTION]: the source tree at DIR, made under
# the caller's umask, every file dated now. A clone shares SOURCE's objects
# unless the option says otherwise (--no-hardlinks: objects of its own, for
# a copy handed to a user who may not read SOURCE's).
copy_source() {
    mkdir -p "$2"
    if is_checkout "$1"; then
        git clone -q "${3:---shared}" --no-checkout "$1" "$2"
        git -C "$2" checkout -q --detach "$(git -C "$1" rev-parse HEAD)"
        (cd "$1" && git ls-files -z --cached --others --exclude-standard | tar --null --ignore-failed-read -T - -cf -) |
            tar -xmf - --no-same-permissions -C "$2"
    else
        # As a source release is unpacked: the files keep their times.
        (cd "$1" && tar --exclude=./build -cf - .) | tar -xf - --no-same-permissions -C "$2"
    fi
}

# One of the two builds, in the environment it was started in:
# --build DIR ARTEFACTS [CMAKE_ARGUMENT...]. Configures, builds and
# packages the copy at DIR as a user would, in build/ inside it.
if [ "$1" = --build ]; then
    dir=$2 artefacts=$3
    shift 3
    cd "$dir"
    cmake -S . -B build -DCALC16_TESTS=OFF "$@"
    cmake --build build -j 3
    cd build
    for artefact in $(echo "$artefacts" | tr , ' '); do
        case $artefact in
            source) cpack --config CPackSourceConfig.cmake ;;
            dist) cmake --build . --target dist ;;
            *) cpack -G "$artefact" ;;
        esac
    done
    exit 0
fi

source=$(cd "$1" && pwd) artefacts=$2
shift 2
command -v faketime >/dev/null || fail "faketime is not installed (tools/packages)"
work=$(mktemp -d "${TMPDIR:-/tmp}/calc16-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT

one=$work/one/calc16
two=$work/the/second/copy/of/calc16
# The second build is another user's where this one may start it (root,
# with setpriv): uid and gid 65534, nobody's, in a copy handed over to them,
# with their home and temporary files in it, and this script's own copy,
# since the tree it came from may be closed to them. Elsewhere both builds
# are this user's, which is said, and the owner is not varied; so too where
# that user cannot read a file the build is told of outside its copy (an
# absolute path among the CMake arguments: a toolchain file, a compiler).
other="setpriv --reuid=65534 --regid=65534 --clear-groups" clone=--no-hardlinks
chmod 711 "$work"
if [ "$(id -u)" -ne 0 ] || ! $other test -x "$work" 2>/dev/null; then
    echo "reproducible check: no build as another user here (that takes root and setpriv)," \
        "so both are uid $(id -u)'s and the owner is not varied"
    other="" clone=""
else
    unreadable=""
    for argument in "$@"; do
        path=${argument#*=}
        case $path in
            /*) [ ! -e "$path" ] || $other test -r "$path" || unreadable="$unreadable $path" ;;
        esac
    done
    if [ -n "$unreadable" ]; then
        echo "reproducible check: uid 65534 cannot read$unreadable, which the build needs," \
            "so both builds are uid $(id -u)'s and the owner is not varied"
        other="" clone=""
    fi
fi
started=$(date +%s)
# The copies are made on the true clock: under faketime, tar would set the
# times it keeps 397 days ahead on the disk, which ninja, reading them past
# faketime, would find newer than anything it builds.
(umask 022 && copy_source "$source" "$one" && TZ=UTC LC_ALL=C \
    sh "$0" --build "$one" "$artefacts" "$@" >"$work/one.log" 2>&1) &
first=$!
(umask 077 && copy_source "$source" "$two" $clone && cp "$0" "$work/the/build.sh" &&
    if [ -n "$other" ]; then
        chown -R 65534:65534 "$work/the" && export HOME="$work/the" TMPDIR="$work/the"
    fi &&
    TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 $other \
    faketime -f +397d sh "$work/the/build.sh" --build "$two" "$artefacts" "$@" >"$work/two.log" 2>&1) &
second=$!
status=0
wait "$first" || { status=$?; cat "$work/one.log" >&2; }
wait "$second" || { status=$?; cat "$work/two.log" >&2; }
[ "$status" -eq 0 ] || fail "a build failed (status $status)"
built=$(date +%s)

# The artefacts by name, as the first build made them: the program and the
# packages, whatever their architecture or system in the name.
names=""
for artefact in $(echo "$artefacts" | tr , ' '); do
    case $artefact in
        DEB) pattern='calc16_*.deb' ;;
        TGZ) pattern='calc16-*-[!S]*.tar.gz' ;;
        ZIP) pattern='calc16-*.zip' ;;
        source) pattern='calc16-*-Source.tar.gz' ;;
        dist) pattern='calc16-[0-9]*[0-9].tar.gz' ;;
        *) fail "no such artefact: $artefact" ;;
    esac
    found=$(cd "$one/build" && ls -d $pattern 2>/dev/null) ||
        fail "the build made no $pattern ($artefact)"
    [ "$(echo "$found" | wc -l)" -eq 1 ] || fail "the build made more than one $pattern: $found"
    names="$names $found"
done
if [ -f "$one/build/calc16.exe" ]; then names="calc16.exe$names"; else names="calc16$names"; fi

different=""
for name in $names; do
    [ -f "$two/build/$name" ] || fail "the second build made no $name"
    if ! cmp -s "$one/build/$name" "$two/build/$name"; then
        different="$different $name"
        echo "=== $name differs between the two builds:"
        if command -v diffoscope >/dev/null; then
            diffoscope --no-progress "$one/build/$name" "$two/build/$name" | head -n 200 || true
        else
            cmp "$one/build/$name" "$two/build/$name" || true
        fi
    fi
done
[ -z "$different" ] || fail "not the same bytes from the two builds:$different"

# The packages' time is the last commit's, or outside a checkout that of
# CMakeLists.txt.
if is_checkout "$source"; then
    epoch=$(git -C "$source" log -1 --format=%ct) from="the last commit"
else
    epoch=$(stat -c %Y "$source/CMakeLists.txt") from="CMakeLists.txt"
fi
expected=$(TZ=UTC0 date -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
for name in $names; do
    case $name in *.tar.gz) ;; *) continue ;; esac
    dates=$(TZ=UTC0 tar --full-time -tvzf "$one/build/$name" | awk '{ print $4 " " $5 }' | sort -u)
    [ "$dates" = "$expected" ] || fail "$name's entries are dated $dates, not $expected as $from is"
done
# What the source packages hold: the release, what git tracks at HEAD;
# cpack's, no build tree.
for name in $names; do
    case $name in
        calc16-*-Source.tar.gz)
            if tar -tzf "$one/build/$name" | grep -E '^[^/]+/(build|\.git)/'; then
                fail "$name holds the build tree or git's files"
            fi ;;
        calc16-[0-9]*[0-9].tar.gz)
            top=${name%.tar.gz}
            tar -tzf "$one/build/$name" | grep -v '/$' | sed "s|^$top/||" | sort >"$work/held"
            git -C "$source" ls-tree -r --name-only HEAD | sort >"$work/tracked"
            diff "$work/tracked" "$work/held" >"$work/release.diff" ||
                fail "$name does not hold just what git tracks at HEAD, under $top/:
$(cat "$work/release.diff")" ;;
    esac
done
users="one user"
[ -z "$other" ] || users="root and uid 65534"
echo "the same bytes from both builds, as $users ($(($built - $started)) s):$names"
