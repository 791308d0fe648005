#!/usr/bin/env bash
# Builds the engine, verdalune-dict.exe and the engine tests for 64-bit
# Windows (MinGW-w64, cmake/mingw-w64.cmake) into build-windows/ and runs
# them under Wine (tests/windows/run.sh: a prefix of the build's own, no
# display), installing the cross compiler, Wine and GoogleTest's source
# first where they are missing. The exit status is non-zero on any failure.
#   bash scripts/test-windows.sh [NATIVE_BUILD]
# With the directory of a native build, its verdalune-dict must also read
# the file the Windows one wrote and export the same bytes.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

bash scripts/setup-debian.sh --windows || exit 1

cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVERDALUNE_GUI=OFF -DVERDALUNE_TESTS=ON -DVERDALUNE_BENCH=OFF \
  -DVERDALUNE_GTEST_SOURCE=/usr/src/googletest -DVERDALUNE_CORPUS_DIR="Z:$PWD/../shared/jet-corpus" || exit 1
cmake --build build-windows -j"$(nproc)" || exit 1
bash tests/windows/run.sh build-windows ${1:+"$1"}
