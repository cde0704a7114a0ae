#!/usr/bin/env bash
# Cross-builds the Windows part of the project into build-windows/ with
# mingw-w64 (cmake/mingw-w64.cmake). Its tests run under Wine:
#   ctest --test-dir build-windows --output-on-failure
# Needs Debian's g++-mingw-w64-x86-64-posix, wine and wine64, cmake, ninja,
# nlohmann-json3-dev and googletest.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build build-windows -j2
