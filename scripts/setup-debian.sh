#!/usr/bin/env bash
# Installs what building and running Verdalune need on Debian 12; with
# --tests also what the tests, benchmarks, fuzzing and the packaging and
# end-to-end tests need; with --windows only what the Windows build and its
# tests under Wine need. Safe to run again: apt-get and npm only fetch what
# is missing.
#   bash scripts/setup-debian.sh            build and run (scripts/run.sh)
#   bash scripts/setup-debian.sh --tests    build, run and test (scripts/test.sh)
#   bash scripts/setup-debian.sh --windows  the Windows build (scripts/test-windows.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

tests=no
case "${1:-}" in
  "") ;;
  --tests) tests=yes ;;
  --windows) tests=windows ;;
  *) echo "usage: setup-debian.sh [--tests | --windows]" >&2; exit 2 ;;
esac

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then
    SUDO=(sudo)
  else
    echo "setup-debian.sh: run as root or install sudo" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive

# Building: the compiler, CMake, Qt 6 with WebEngine, and rsvg-convert for the
# icon's sizes. Running: the WebEngine helper process and a font.
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-webengine-dev qt6-webengine-dev-tools libqt6webenginecore6-bin libgl-dev
  librsvg2-bin fonts-dejavu-core
)
# The Windows build: mingw-w64 cross compilers, GoogleTest's source to build
# for them, and Wine to run the result.
windows_packages=(g++-mingw-w64-x86-64-posix googletest wine64)
if [ "$tests" = windows ]; then
  packages=(cmake ninja-build "${windows_packages[@]}")
fi
if [ "$tests" = yes ]; then
  packages+=(
    # Unit, GUI and engine tests, benchmarks, the second Access reader.
    libgtest-dev libgmock-dev libbenchmark-dev mdbtools mdbtools-dev
    # Fuzzing with libFuzzer.
    clang libclang-rt-dev
    # The end-to-end test: a virtual display, a window manager, real input
    # events and screenshots.
    xvfb xauth x11-utils openbox xdotool imagemagick
    # dbus-launch, which a program started without a session bus would
    # bring up: the termination and end-to-end tests check that it does not.
    dbus-x11
    # The package and desktop files: the Debian package's dependencies,
    # AppStream and desktop entry validation.
    dpkg-dev file appstream desktop-file-utils
    "${windows_packages[@]}"
  )
  # A Node.js that is already installed (e.g. a newer one with its own npm) is
  # kept; Debian's nodejs and npm packages would conflict with it.
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    packages+=(nodejs npm)
  fi
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  "${SUDO[@]}" apt-get update -qq
  "${SUDO[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

if [ "$tests" = yes ]; then
  # mdb-reader, the second Access reader the tests compare against.
  (cd tests/node && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
