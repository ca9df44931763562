# Shared by the set-up scripts: installs missing Debian packages and builds the project.
# Sourced, not run.

set -euo pipefail

PROJECT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${PANOLOT_BUILD_DIR:-$PROJECT_DIR/build}"

# Packages needed to build and run Panolot.
# The camera-image importer decodes JPEG with libjpeg and PNG with libpng, reads TIFF and WebP through Qt's
# image-format plugins (taking over the messages of their libtiff) and metadata through exiv2. The automatic
# alignment finds image features with OpenCV's feature modules and refines the geometry with Ceres Solver and Eigen.
RUN_PACKAGES=(g++ cmake ninja-build qt6-base-dev qt6-qpa-plugins qt6-translations-l10n libgl-dev libx11-dev libxres-dev
              fonts-dejavu-core fonts-liberation2 qt6-image-formats-plugins libexiv2-dev libjpeg-dev libpng-dev
              libtiff-dev libopencv-core-dev libopencv-imgproc-dev libopencv-flann-dev libopencv-features2d-dev
              libceres-dev libeigen3-dev)
# Further packages for the tests: GoogleTest, and for the end-to-end tests a virtual display with a
# window manager, input, clipboard and window-property tools, screenshots (ImageMagick) and python3 to drive them;
# the desktop entry's validator, and what making the Debian package needs (below); for the DXF drawing, ezdxf to
# read it back, and LibreCAD to print it with Ghostscript to render the page.
# Some tests run under a German locale, which the locales package generates (see ensure_test_locale).
TEST_PACKAGES=(libgtest-dev libgmock-dev xvfb xauth xdotool xclip x11-utils openbox imagemagick python3
               desktop-file-utils dpkg-dev file python3-ezdxf librecad ghostscript locales)
# Making the Debian package: dpkg-shlibdeps finds its dependencies, and CPack needs file to run it.
PACKAGE_PACKAGES=(dpkg-dev file)
# Rendering the PNG sizes of the icon from its SVG (packaging/icons/render-pngs.sh).
ICON_PACKAGES=(librsvg2-bin)
# Further packages for the sanitizer build and the fuzz targets: clang with its sanitizer and libFuzzer
# runtimes, and the symbolizer that turns their stacks into file names and lines.
FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev llvm-14)
# For the Windows build of core/ and persistence/: the MinGW-w64 cross compiler, GoogleTest's
# sources to build with it, and Wine to run the tests.
# For the benchmarks (bench/run): Google Benchmark, and Xvfb for those that measure the program with an X server.
BENCH_PACKAGES=(libbenchmark-dev xvfb)
WINDOWS_TEST_PACKAGES=(cmake ninja-build g++-mingw-w64-x86-64-posix googletest wine64)

# Installs whichever of the given packages are missing, as root or through sudo. A first argument
# --no-recommends leaves out the packages they merely recommend.
install_packages() {
  local options=()
  if [ "${1:-}" = "--no-recommends" ]; then
    options=(--no-install-recommends)
    shift
  fi
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing: ${missing[*]}"
  local runner=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      runner=(sudo)
    else
      echo "These Debian packages are missing: ${missing[*]}" >&2
      echo "Install them as root (apt-get install ${missing[*]}) or install sudo, then run this again." >&2
      exit 1
    fi
  fi
  export DEBIAN_FRONTEND=noninteractive
  if ! "${runner[@]}" apt-get install -y -q "${options[@]}" "${missing[@]}"; then
    "${runner[@]}" apt-get update -q
    "${runner[@]}" apt-get install -y -q "${options[@]}" "${missing[@]}" || {
      echo "Could not install: ${missing[*]}" >&2
      exit 1
    }
  fi
}

# Runs a command as root: directly when root, else through sudo.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "Run as root (or install sudo): $*" >&2
    return 1
  fi
}

# The German locale (decimal comma) that the tests run some programs under. A fresh Debian machine has only C
# and C.UTF-8: the line in /etc/locale.gen is switched on and the locales generated.
TEST_LOCALE="de_DE.UTF-8"
ensure_test_locale() {
  if locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
    return 0
  fi
  echo "Generating the locale $TEST_LOCALE"
  if grep -q "^# *$TEST_LOCALE UTF-8" /etc/locale.gen 2>/dev/null; then
    as_root sed -i "s/^# *\($TEST_LOCALE UTF-8\)/\1/" /etc/locale.gen
  elif ! grep -q "^$TEST_LOCALE UTF-8" /etc/locale.gen 2>/dev/null; then
    echo "$TEST_LOCALE UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
  fi
  as_root locale-gen
}

# Configures and builds into $BUILD_DIR; extra arguments go to cmake's configure step.
build_project() {
  cmake -S "$PROJECT_DIR" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$BUILD_DIR" --parallel "$(nproc)"
}

# The demo survey, rendered once into the build folder: three panoramas and a project file, which the
# generator writes last, so that its presence means the demo is complete. Prints the project's path.
demo_survey() {
  local folder="$BUILD_DIR/demo-survey"
  local project="$folder/Demoprojekt.txt"
  if [ ! -f "$project" ]; then
    echo "Making the demo survey (once) in $folder" >&2
    # Checked by hand: callers test this function in a condition, where set -e does not act.
    "$BUILD_DIR/bin/panolot-demo" --out "$folder" >/dev/null || return 1
  fi
  [ -f "$project" ] || return 1
  echo "$project"
}

# Proposes the demo project at Panolot's next start, as it proposes the last project, by writing
# the settings file that names it, only when Panolot has no settings file yet. The generator uses
# Panolot's own rule for where that file lives and how it holds the name.
propose_demo_project() {
  "$BUILD_DIR/bin/panolot-demo" --propose "$1" --program-folder "$BUILD_DIR/bin" || true
}
