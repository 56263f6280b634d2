#!/bin/sh
# Installs the Debian packages that a set of tasks needs, when missing.
# Usage: tools/install-deps.sh [run] [test] [package]   (no argument: run)
#   run      building and running the programs (make run)
#   test     what the tests and benchmarks need besides (make test, make bench, make fuzz)
#   package  building and checking the Debian package (make package)
set -eu

RUN_PACKAGES="cmake g++ make pkg-config ccache qt6-base-dev qt6-qpa-plugins libqcustomplot-dev
libsqlite3-dev libmosquitto-dev fonts-dejavu-core"
TEST_PACKAGES="libbenchmark-dev xvfb xauth xfonts-base direwolf clang libclang-rt-14-dev openssl sqlite3
mosquitto mosquitto-clients influxdb systemd man-db"
PACKAGE_PACKAGES="dpkg-dev file binutils lintian appstream"

[ $# -eq 0 ] && set -- run
PACKAGES=""
for name in "$@"; do
    case "$name" in
    run) PACKAGES="$PACKAGES $RUN_PACKAGES" ;;
    test) PACKAGES="$PACKAGES $TEST_PACKAGES" ;;
    package) PACKAGES="$PACKAGES $PACKAGE_PACKAGES" ;;
    *)
        echo "install-deps.sh: unknown set \"$name\" (run, test or package)" >&2
        exit 2
        ;;
    esac
done

missing=""
for p in $PACKAGES; do
    dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
