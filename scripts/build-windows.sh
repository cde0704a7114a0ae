#!/usr/bin/env bash
# Cross-builds the Windows launcher, build-windows/HalvoraLauncher.exe, and its
# test binary with mingw-w64 (cmake/mingw-w64.cmake). The tests run under Wine:
#   ctest --test-dir build-windows --output-on-failure
# Needs what scripts/setup.sh installs (Debian's g++-mingw-w64-x86-64-posix,
# wine, wine64, googletest, nlohmann-json3-dev, and the page libraries of web/).
# Built for size without debug information unless BUILD_TYPE says otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-MinSizeRel}" --no-warn-unused-cli >/dev/null
cmake --build build-windows -j2
