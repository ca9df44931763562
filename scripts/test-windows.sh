#!/usr/bin/env bash
# Installs what is missing, builds core/ and persistence/ with their tests for 64-bit Windows
# (MinGW-w64, no Qt) and runs the tests under Wine.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages --no-recommends "${WINDOWS_TEST_PACKAGES[@]}"

WINDOWS_BUILD_DIR="${PANOLOT_WINDOWS_BUILD_DIR:-$PROJECT_DIR/build-windows}"
cmake -S "$PROJECT_DIR" -B "$WINDOWS_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE="$PROJECT_DIR/cmake/toolchains/mingw-w64-x86_64.cmake" \
      -DPANOLOT_WITH_QT=OFF -DPANOLOT_BUILD_TESTS=ON -DPANOLOT_GTEST_SOURCE_DIR=/usr/src/googletest
cmake --build "$WINDOWS_BUILD_DIR" --parallel "$(nproc)"

# The tests' own Wine settings (see cmake/PanolotHelpers.cmake), for one Wine server and one set
# of Wine's background services that stay up for all test programs: started for each of them they
# would set Wine up anew every time. Started here, apart from ctest, they do not hold on to the
# output of the first test, which ctest would wait for.
export WINEPREFIX="$WINDOWS_BUILD_DIR/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
mkdir -p "$WINEPREFIX"
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT
"$wine" wineboot --init >/dev/null 2>&1 </dev/null

cd "$WINDOWS_BUILD_DIR"
ctest --output-on-failure --timeout 600
