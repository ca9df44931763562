#!/usr/bin/env bash
# Renders the PNG sizes of the program icon from panolot.svg. Run after changing the SVG and commit
# the PNG files with it.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"

install_packages "${ICON_PACKAGES[@]}"
icons="$PROJECT_DIR/packaging/icons"
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" "$icons/panolot.svg" -o "$icons/panolot-$size.png"
done
