#!/bin/sh
# Installs the Debian packages that one of the two Quick start commands needs
# and this machine lacks, as listed in tools/packages. Where there is no apt,
# it names the programs that are missing instead, and stops if any is.
# usage: sh tools/setup.sh run|test
set -eu
# Standard input is left alone for calc16, which the run command starts
# next on the same console.
exec </dev/null
case ${1:-} in
    run | test) command=$1 ;;
    *) echo "usage: sh tools/setup.sh run|test" >&2; exit 2 ;;
esac
list=$(dirname "$0")/packages

# wanted COLUMN: the packages (1) or programs (3) that $command needs.
wanted() {
    awk -v command="$command" -v column="$1" '
        !/^#/ && NF >= 3 && index("," $2 ",", "," command ",") { print $column }' "$list"
}

if ! command -v apt-get >/dev/null 2>&1 || ! command -v dpkg-query >/dev/null 2>&1; then
    missing=""
    for program in $(wanted 3); do
        [ "$program" = - ] || command -v "$program" >/dev/null 2>&1 || missing="$missing $program"
    done
    if [ -n "$missing" ]; then
        echo "setup: no apt here to install with; install these programs, then run this again:$missing" >&2
        exit 1
    fi
    echo "setup: no apt here, but every program that '$command' needs is present"
    exit 0
fi

missing=""
for package in $(wanted 1); do
    dpkg-query -W -f='${db:Status-Status}\n' "$package" 2>/dev/null | grep -q -x installed ||
        missing="$missing $package"
done
if [ -z "$missing" ]; then
    echo "setup: every package that '$command' needs is installed"
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "setup: not root and no sudo; as root, install:$missing" >&2
        exit 1
    fi
    sudo=sudo
fi
echo "setup: installing for '$command':$missing"
apt() {
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=600 "$@"
}
apt update
# shellcheck disable=SC2086 # one word per package
apt install -y --no-install-recommends $missing
