#!/usr/bin/env bash
# Cross-builds the Windows launcher, build-windows/HalvoraLauncher.exe, its
# installer, build-windows/HalvoraLauncherSetup.exe, and the test binary with
# mingw-w64 (cmake/mingw-w64.cmake) and NSIS. The tests run under Wine:
#   ctest --test-dir build-windows --output-on-failure
# Needs what scripts/setup.sh installs (Debian's g++-mingw-w64-x86-64-posix,
# nsis, osslsigncode, wine, wine64, googletest, nlohmann-json3-dev, and the
# page libraries of web/).
# Built for size without debug information unless BUILD_TYPE says otherwise.
# Signing (see README): HALVORA_SIGN_CERT and HALVORA_SIGN_KEY name the
# certificate and its key, HALVORA_SIGN_TIMESTAMP_URL a time-stamp server.
set -euo pipefail
cd "$(dirname "$0")/.."
absolute() { [ -z "$1" ] || realpath "$1"; }
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-MinSizeRel}" \
  -DHALVORA_SIGN_CERT="$(absolute "${HALVORA_SIGN_CERT:-}")" \
  -DHALVORA_SIGN_KEY="$(absolute "${HALVORA_SIGN_KEY:-}")" \
  -DHALVORA_SIGN_TIMESTAMP_URL="${HALVORA_SIGN_TIMESTAMP_URL:-}" \
  --no-warn-unused-cli >/dev/null
cmake --build build-windows -j2
if [ -z "${HALVORA_SIGN_CERT:-}" ]; then
  echo "HalvoraLauncher.exe and HalvoraLauncherSetup.exe are unsigned" \
    "(HALVORA_SIGN_CERT and HALVORA_SIGN_KEY are not set)"
fi
