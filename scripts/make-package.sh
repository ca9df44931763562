#!/usr/bin/env bash
# Installs what is missing, builds Panolot and Panoclip and makes the Debian package with CPack.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${RUN_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
build_project -DPANOLOT_BUILD_TESTS=OFF
package_dir="$BUILD_DIR/package"
rm -f "$package_dir"/*.deb
cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$package_dir" >/dev/null
for package in "$package_dir"/*.deb; do
  echo "Debian package: $package"
  echo "Install it with:  sudo apt install $package"
done
