#!/usr/bin/env bash
# Renews the README's screenshots in docs/: the real Panolot on the demo survey, on a virtual display.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${RUN_PACKAGES[@]}" xvfb xdotool openbox imagemagick python3
build_project -DPANOLOT_BUILD_TESTS=OFF
python3 "$PROJECT_DIR/docs/make_screenshots.py" "$BUILD_DIR/bin/Panolot" "$BUILD_DIR/bin/panolot-demo" \
  "$PROJECT_DIR/docs"
