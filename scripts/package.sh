#!/usr/bin/env bash
# Builds the Debian package build/halvora-launcher_VERSION_ARCH.deb from the
# package build of the launcher (the halvora-launcher target, which leaves
# updates to the package manager). Run scripts/setup.sh once before: it
# installs the tools and configures build/. Release builds configure build/
# with their -D settings first (see README.md).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" -j2 --target halvora-launcher halvora_package_files
(cd "$build" && cpack -G DEB)
