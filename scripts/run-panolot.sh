#!/usr/bin/env bash
# Installs what is missing, builds Panolot, makes the demo survey once and starts Panolot; the first
# start proposes the demo project.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${RUN_PACKAGES[@]}"
build_project -DPANOLOT_BUILD_TESTS=OFF
if demo_project="$(demo_survey)"; then
  propose_demo_project "$demo_project"
else
  echo "The demo survey could not be made; Panolot starts without it." >&2
fi
exec "$BUILD_DIR/bin/Panolot"
