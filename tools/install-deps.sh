#!/bin/sh
# Installs the Debian packages that building, running and testing need, when missing.
set -eu
PACKAGES="cmake g++ make pkg-config qt6-base-dev qt6-qpa-plugins libsqlite3-dev libqcustomplot-dev
libbenchmark-dev ccache xvfb xauth xfonts-base fonts-dejavu-core direwolf clang libclang-rt-14-dev
libmosquitto-dev mosquitto mosquitto-clients influxdb"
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
