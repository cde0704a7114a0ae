#!/usr/bin/env bash
# Start-to-ready time and resident memory of the launcher in its native window.
# "Ready" is the first page calling AppReady through the bridge, which starts
# the release check and logs "Checking for updates...". Memory is summed over
# the launcher and its web engine processes, 5 s after ready.
# Usage: bench/startup.sh [runs]   (needs an X server: run under xvfb-run -a -s -noreset)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
launcher=build/HalvoraLauncher
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

descendants() {
  local child
  for child in $(pgrep -P "$1" || true); do
    echo "$child"
    descendants "$child"
  done
}

# "RSS PSS" in KiB, summed once over the process and all its descendants; PSS
# shares the pages that several of them map, so it does not count them twice.
tree_memory_kib() {
  local rss=0 pss=0 pid value
  for pid in "$1" $(descendants "$1"); do
    value=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    rss=$((rss + ${value:-0}))
    value=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || true)
    pss=$((pss + ${value:-0}))
  done
  echo "$rss $pss"
}

for run in $(seq "$runs"); do
  log="$home/log.$run"
  start=$(date +%s%N)
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    BASE_URL=http://127.0.0.1:9 GITHUB_API_URL=http://127.0.0.1:9 \
    IPV4_ECHO_URL=http://127.0.0.1:9 IPV6_ECHO_URL=http://127.0.0.1:9 \
    "$launcher" 2>"$log" &
  pid=$!
  until grep -q "Checking for updates..." "$log" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || { echo "launcher ended early"; cat "$log"; exit 1; }
    sleep 0.01
  done
  ready=$(date +%s%N)
  sleep 5
  read -r rss pss < <(tree_memory_kib "$pid")
  kill -TERM "$pid"; wait "$pid" || true
  printf 'run %d: start to ready %d ms, resident memory %d MiB (proportional %d MiB)\n' \
    "$run" $(((ready - start) / 1000000)) $((rss / 1024)) $((pss / 1024))
  sleep 1
done
