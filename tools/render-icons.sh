#!/usr/bin/env bash
# Renders packaging/icons/kobcreator.svg to the PNG sizes that are committed beside it
# (rsvg-convert, Debian's librsvg2-bin). Run after changing the drawing.
set -euo pipefail
cd "$(dirname "$0")/../packaging/icons"
for size in 16 22 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" kobcreator.svg -o "kobcreator-$size.png"
done
