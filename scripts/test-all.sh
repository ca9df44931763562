#!/usr/bin/env bash
# Installs what is missing, builds everything with its tests and runs every test.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build_project -DPANOLOT_BUILD_TESTS=ON
cd "$BUILD_DIR"
ctest --output-on-failure --timeout 600
