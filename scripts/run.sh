#!/usr/bin/env bash
# Installs what building and running need, builds Verdalune (Release) in
# build/ and starts it. The program needs a desktop session (X11 or Wayland);
# without one it says so and ends.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-debian.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVERDALUNE_GUI=ON -DVERDALUNE_TESTS=OFF -DVERDALUNE_BENCH=OFF -DVERDALUNE_SANITIZE=OFF -DVERDALUNE_FUZZ=OFF >/dev/null
cmake --build build -j"$(nproc)"

# As root, the program switches the web engine's sandbox off itself.
exec build/app/VerdaluneApp "$@"
