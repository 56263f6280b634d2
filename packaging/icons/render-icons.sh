#!/bin/sh
# Renders the PNG sizes of the program icon from varnok-telemetry.svg (needs rsvg-convert from
# librsvg2-bin). The PNGs are kept in the repository, so a build needs no SVG renderer.
set -eu
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" varnok-telemetry.svg -o "varnok-telemetry-$size.png"
done
