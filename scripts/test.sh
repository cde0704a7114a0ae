#!/usr/bin/env bash
# Builds the project, checks the source tree's rules (scripts/check.sh) and
# runs every test: the Linux build's, then the Windows build's under Wine,
# each in a network namespace of its own where the system allows it
# (scripts/lib.sh). Native-window tests get their own X server; the browser
# suites share this one. It must not reset when its last client leaves: the
# suites look at windows with short-lived X clients, and a launcher that
# connects during a reset cannot open the display. Last, a short run of every
# fuzz target (FUZZ_SECONDS each, 5 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
bash scripts/setup.sh --e2e
bash scripts/check.sh
# Built first: a browser suite of the Linux build runs the Windows launcher under Wine.
started=$SECONDS
bash scripts/build-windows.sh
echo "Windows build: $((SECONDS - started)) s"
mkdir -p artifacts
status=0
halvora_isolated xvfb-run -a -s "$halvora_xvfb_args" \
  ctest --test-dir build --output-on-failure --timeout 300 || status=1

started=$SECONDS
halvora_isolated ctest --test-dir build-windows --output-on-failure || status=1
echo "Windows tests: $((SECONDS - started)) s"
bash fuzz/run.sh "${FUZZ_SECONDS:-5}" || status=1
exit $status
