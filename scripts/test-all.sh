#!/usr/bin/env bash
# Installs what is missing, builds everything with its tests and runs every test: the Windows build
# of core/ and persistence/ under Wine first, then everything on Linux.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

windows_status=0
bash "$PROJECT_DIR/scripts/test-windows.sh" || windows_status=$?

install_packages "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
ensure_test_locale
build_project -DPANOLOT_BUILD_TESTS=ON
cd "$BUILD_DIR"
linux_status=0
ctest --output-on-failure --timeout 600 || linux_status=$?

if [ "$windows_status" -ne 0 ]; then
  echo "The Windows tests under Wine failed (exit status $windows_status); their output is above." >&2
  exit "$windows_status"
fi
exit "$linux_status"
