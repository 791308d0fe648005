#!/usr/bin/env bash
# Installs what is needed, builds Verdalune (Release) in build/ and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-debian.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVERDALUNE_GUI=ON -DVERDALUNE_TESTS=OFF -DVERDALUNE_BENCH=OFF -DVERDALUNE_SANITIZE=OFF -DVERDALUNE_FUZZ=OFF >/dev/null
cmake --build build -j"$(nproc)"

if [ -x build/app/VerdaluneApp ]; then
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
  fi
  if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:-} --no-sandbox"
  fi
  exec build/app/VerdaluneApp "$@"
fi

# Without the program, show what the dictionary holds.
for dict in build/app/aroma.dll data/dictionary/aroma.dll; do
  if [ -f "$dict" ]; then
    exec build/tools/verdalune-dict info "$dict"
  fi
done
echo "Built:"
find build -maxdepth 2 -type f -perm -u+x -not -name '*.so*' | sort
