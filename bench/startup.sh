#!/usr/bin/env bash
# Start-to-ready time and memory of the launcher in its native window, side by
# side with the bare engine: a WebKitGTK window of the same size
# (bench/bare_webview.cpp) loading about:blank, and the same window with the
# launcher's lean settings loading the launcher's sign-in document (saved
# beforehand from the browser shell with its stylesheet, fonts and pictures,
# and served by a plain HTTP server). The three run in turn, alternating.
#
# "Ready" is, for the launcher, its first page calling AppReady through the
# bridge, which starts the release check and logs "Checking for updates...";
# for the bare engine, its load having finished. Memory is summed over each
# program's process tree (the program and its web engine processes), 5 s after
# ready: resident (RSS) and proportional (PSS, which shares the pages that
# several processes map instead of counting them twice).
#
# Usage: bench/startup.sh [runs]   (needs an X server: run under xvfb-run -a -s -noreset)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
# The launchers measured never reach the user's keyring or tray host.
halvora_no_session_bus
runs=${1:-5}
launcher=${HALVORA_LAUNCHER:-build/HalvoraLauncher}
bare=build/bench/halvora_bench_webview
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

descendants() {
  local child
  for child in $(pgrep -P "$1" || true); do
    echo "$child"
    descendants "$child"
  done
}

# "RSS PSS" in KiB, summed once over the process and all its descendants.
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

# Runs a program in the benchmark's own home, with no service to reach, in
# place of the calling shell: call it in the background, so that $! is the
# program itself.
in_home() {
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    XDG_CACHE_HOME="$home/cache" \
    BASE_URL=http://127.0.0.1:9 GITHUB_API_URL=http://127.0.0.1:9 \
    IPV4_ECHO_URL=http://127.0.0.1:9 IPV6_ECHO_URL=http://127.0.0.1:9 \
    exec "$@"
}

# Runs one program until ready, waits 5 s, measures and ends it.
# Prints "milliseconds rss_kib pss_kib".
measure() {
  local log=$1 pattern=$2 pid start ready rss pss
  shift 2
  : >"$log"  # emptied here, so that the wait below never reads the last run's line
  start=$(date +%s%N)
  in_home "$@" >"$log" 2>&1 &
  pid=$!
  until grep -q "$pattern" "$log" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || { echo "$1 ended early" >&2; cat "$log" >&2; exit 1; }
    sleep 0.01
  done
  ready=$(date +%s%N)
  sleep 5
  read -r rss pss < <(tree_memory_kib "$pid")
  kill -TERM "$pid"; wait "$pid" || true
  echo "$(((ready - start) / 1000000)) $rss $pss"
  sleep 1
}

# Saves the sign-in document and what it loads from /static/ into $1, from a
# launcher in browser-shell mode that ends afterwards.
save_document() {
  local dir=$1 log=$home/shell.log url base path pid
  mkdir -p "$dir"
  HALVORA_SHELL=browser in_home "$launcher" >"$log" 2>&1 &
  pid=$!
  until url=$(grep -o 'http://127\.0\.0\.1:[0-9]*/?token=[0-9a-f]*' "$log"); do sleep 0.05; done
  base=${url%%/?token=*}
  curl -sf -c "$home/jar" "$url" -o "$dir/index.html"
  curl -sf -b "$home/jar" "$base/static/css/pages.css" -o "$home/pages.css"
  for path in $(cat "$dir/index.html" "$home/pages.css" | grep -o '/static/[^"'"'"') ]*' | sort -u); do
    mkdir -p "$dir$(dirname "$path")"
    curl -sf -b "$home/jar" "$base$path" -o "$dir$path"
  done
  kill -TERM "$pid"; wait "$pid" || true
  sleep 1
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

save_document "$home/site"
python3 -m http.server 8719 --bind 127.0.0.1 --directory "$home/site" >/dev/null 2>&1 &
server=$!
trap 'kill "$server"; rm -rf "$home"' EXIT
lean=(--document-viewer --no-page-cache --ephemeral --memory-limit=256)

: >"$home/launcher" >"$home/bare" >"$home/page"
for run in $(seq "$runs"); do
  read -r ms rss pss < <(measure "$home/log" "^loaded$" "$bare" about:blank)
  echo "$ms $rss $pss" >>"$home/bare"
  printf 'run %d, bare engine:  start to loaded %5d ms, RSS %4d MiB, PSS %4d MiB\n' \
    "$run" "$ms" $((rss / 1024)) $((pss / 1024))
  read -r ms rss pss < <(measure "$home/log" "^loaded$" "$bare" "${lean[@]}" \
    http://127.0.0.1:8719/index.html)
  echo "$ms $rss $pss" >>"$home/page"
  printf 'run %d, its document: start to loaded %5d ms, RSS %4d MiB, PSS %4d MiB\n' \
    "$run" "$ms" $((rss / 1024)) $((pss / 1024))
  read -r ms rss pss < <(measure "$home/log" "Checking for updates..." "$launcher")
  echo "$ms $rss $pss" >>"$home/launcher"
  printf 'run %d, launcher:     start to ready  %5d ms, RSS %4d MiB, PSS %4d MiB\n' \
    "$run" "$ms" $((rss / 1024)) $((pss / 1024))
done

column_median() { awk -v c="$2" '{print $c}' "$1" | median; }
ratios() {
  local column name unit ours theirs
  echo "medians of $runs runs (launcher / $2):"
  for column in 1 2 3; do
    name=$(echo "start to ready|RSS|PSS" | cut -d'|' -f"$column")
    unit=$([ "$column" = 1 ] && echo ms || echo MiB)
    ours=$(column_median "$home/launcher" "$column")
    theirs=$(column_median "$1" "$column")
    [ "$unit" = MiB ] && { ours=$((ours / 1024)); theirs=$((theirs / 1024)); }
    awk -v n="$name" -v a="$ours" -v b="$theirs" -v u="$unit" \
      'BEGIN {printf "  %-15s %6d %s / %6d %s = %.2fx\n", n, a, u, b, u, a / b}'
  done
}
ratios "$home/bare" "bare engine on about:blank"
ratios "$home/page" "bare engine with the launcher's settings on its sign-in document"
