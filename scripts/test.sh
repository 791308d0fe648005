#!/usr/bin/env bash
# Installs what is needed, then builds and tests Verdalune four ways:
#   build/          RelWithDebInfo, everything (program, tests, benchmarks)
#   build-fuzz/     libFuzzer targets with clang (when there are any)
#   build-windows/  the engine and tools for Windows (mingw-w64), run under Wine
#   build-asan/     AddressSanitizer + UndefinedBehaviorSanitizer, engine and tools
# Every build and test run happens even when an earlier one fails; the exit
# status is non-zero if any failed. The sanitizer tests run last, so the output
# ends with their summary (earlier failures are listed just before it).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

bash scripts/setup-debian.sh --tests || exit 1

jobs=$(nproc)
failed=()
step() {  # step NAME COMMAND...: runs a command and remembers a failure
  local name=$1
  shift
  echo "== $name"
  "$@" || failed+=("$name")
}

export QT_QPA_PLATFORM=offscreen
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:-} --no-sandbox"
fi

# 1. The full build.
step "configure build" cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVERDALUNE_GUI=ON -DVERDALUNE_TESTS=ON -DVERDALUNE_BENCH=ON -DVERDALUNE_SANITIZE=OFF -DVERDALUNE_FUZZ=OFF
step "build build" cmake --build build -j"$jobs" -- -k 0
step "test build" ctest --test-dir build --output-on-failure -j"$jobs"

# 2. The fuzz targets (clang's libFuzzer): seed replay and a short run.
if [ -f fuzz/CMakeLists.txt ] && command -v clang++ >/dev/null; then
  step "configure build-fuzz" cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DVERDALUNE_FUZZ=ON -DVERDALUNE_GUI=OFF -DVERDALUNE_TESTS=OFF \
    -DVERDALUNE_BENCH=OFF -DVERDALUNE_SANITIZE=OFF
  step "build build-fuzz" cmake --build build-fuzz -j"$jobs" -- -k 0
  # Replays the seeds, then fuzzes for a bounded short time.
  step "test build-fuzz" ctest --test-dir build-fuzz/fuzz --output-on-failure
fi

# 3. Windows: the engine and verdalune-dict cross-built, their tests and a
# round trip of the tool (checked against the native one) run under Wine.
step "build-windows" bash scripts/test-windows.sh build

# 4. Sanitizers; the last test run.
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:print_stacktrace=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
step "configure build-asan" cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVERDALUNE_SANITIZE=ON -DVERDALUNE_GUI=OFF -DVERDALUNE_TESTS=ON -DVERDALUNE_BENCH=OFF -DVERDALUNE_FUZZ=OFF
step "build build-asan" cmake --build build-asan -j"$jobs" -- -k 0
if [ ${#failed[@]} -gt 0 ]; then
  echo "Failed so far: ${failed[*]}"
fi
step "test build-asan" ctest --test-dir build-asan --output-on-failure -j"$jobs"

# Nothing is printed after the last summary.
[ ${#failed[@]} -eq 0 ]
