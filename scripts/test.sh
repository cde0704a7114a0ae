#!/usr/bin/env bash
# Builds the project and runs every test. Native-window tests get their own
# X server; everything else runs without one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
mkdir -p artifacts
xvfb-run -a -s "-screen 0 1600x1000x24" \
  ctest --test-dir build --output-on-failure --timeout 300
