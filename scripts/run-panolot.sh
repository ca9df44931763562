#!/usr/bin/env bash
# Installs what is missing, builds Panolot and starts it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${RUN_PACKAGES[@]}"
build_project -DPANOLOT_BUILD_TESTS=OFF
exec "$BUILD_DIR/bin/Panolot"
