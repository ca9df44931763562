#!/usr/bin/env bash
# Installs what is missing, builds everything with its tests under AddressSanitizer and UndefinedBehaviorSanitizer
# (clang, no recovery: the first finding ends the program and fails its test) and runs every test on that build,
# the end-to-end tests included. The build folder is build-sanitize/, or $PANOLOT_SANITIZE_BUILD_DIR.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"
ensure_test_locale
BUILD_DIR="${PANOLOT_SANITIZE_BUILD_DIR:-$PROJECT_DIR/build-sanitize}"
build_project -DCMAKE_CXX_COMPILER=clang++-14 -DPANOLOT_SANITIZE=ON -DPANOLOT_BUILD_TESTS=ON

export LSAN_OPTIONS="suppressions=$PROJECT_DIR/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
symbolizer="$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)"
if [[ -n $symbolizer ]]; then export ASAN_SYMBOLIZER_PATH="$symbolizer"; fi
cd "$BUILD_DIR"
# Tests labelled heavy (the alignment of rendered panoramas, half a minute) would take minutes here; they run in
# the plain test run only.
ctest --output-on-failure --timeout 900 -LE heavy
