#!/usr/bin/env bash
# Installs everything needed to build and test Verdalune on Debian 12.
# Safe to run again: apt-get and npm only fetch what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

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

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-webengine-dev qt6-webengine-dev-tools libqt6webenginecore6-bin libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  mdbtools mdbtools-dev
  clang libclang-rt-dev
  xvfb xauth fonts-dejavu-core
)
# A Node.js that is already installed (e.g. a newer one with its own npm) is
# kept; Debian's nodejs and npm packages would conflict with it.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq "${packages[@]}" >/dev/null

# mdb-reader, the second Access reader the tests compare against.
(cd tests/node && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
