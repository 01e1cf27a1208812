#!/usr/bin/env bash
# Renders the application icon's PNG sizes (assets/app-icon/<size>/) from its SVG. The PNGs are kept in the tree, so
# neither the build nor the package needs an SVG renderer; run this after changing the SVG and commit both.
set -euo pipefail
cd "$(dirname "$0")/../assets/app-icon"
if ! command -v rsvg-convert >/dev/null; then
    echo "rsvg-convert is missing: apt-get install librsvg2-bin" >&2
    exit 1
fi
for size in 16 32 48 64 128 256; do
    mkdir -p "$size"
    rsvg-convert -w "$size" -h "$size" app.quarvel.quarvel.svg -o "$size/app.quarvel.quarvel.png"
done
