#!/usr/bin/env bash
# Time from `bash scripts/run.sh` to the launcher's first line when there is
# nothing to install or build (with the end of the set-up and the local
# service's start on the way), next to the launcher's own time to that line.
# Both run without a display, so the launcher takes its browser shell and its
# first line is "[Shell] Serving on ..."; each run ends there. They run in a
# network namespace of their own where they may (the launcher's single-instance
# port is fixed), with scratch settings folders.
# Usage: bash bench/run_start.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
# The launchers measured never reach the user's keyring or tray host.
halvora_no_session_bus
runs=${1:-5}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

echo "Preparing: bash scripts/setup.sh"
bash scripts/setup.sh >/dev/null

# Runs a command in a session of its own and prints, for each marker given
# before "--", the milliseconds until its output first shows a line with it (-1
# if it never does); ends the session once the last marker is seen.
ms_until() {
  local markers=() times=() start line i pid
  while [ "$1" != -- ]; do markers+=("$1") && times+=(-1) && shift; done
  shift
  rm -f "$scratch/out"
  mkfifo "$scratch/out"
  mkdir -p "$scratch/runtime" && chmod 700 "$scratch/runtime"
  start=$EPOCHREALTIME
  env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$scratch/config" \
    XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime" \
    setsid bash -c '. scripts/lib.sh && halvora_isolated "$@"' bash "$@" >"$scratch/out" 2>&1 &
  pid=$!
  while IFS= read -r line; do
    for i in "${!markers[@]}"; do
      if [ "${times[i]}" -lt 0 ] && [[ $line == *"${markers[i]}"* ]]; then
        times[i]=$(((${EPOCHREALTIME//[.,]/} - ${start//[.,]/}) / 1000))
      fi
    done
    [ "${times[-1]}" -lt 0 ] || break
  done <"$scratch/out"
  kill -TERM -- -"$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "${times[*]}"
}

quiet_peers=(env BASE_URL=http://127.0.0.1:9 GITHUB_API_URL=http://127.0.0.1:9
  IPV4_ECHO_URL=http://127.0.0.1:9 IPV6_ECHO_URL=http://127.0.0.1:9)
for run in $(seq "$runs"); do
  read -r built service first < <(ms_until "ninja: no work to do." "Local service at" \
    "[Shell] Serving on" -- bash scripts/run.sh)
  read -r alone < <(ms_until "[Shell] Serving on" -- "${quiet_peers[@]}" build/HalvoraLauncher)
  printf 'run %d: scripts/run.sh to first launcher line %d ms (set-up %d ms, local service %d ms);' \
    "$run" "$first" "$built" "$service"
  printf ' launcher alone %d ms; difference %d ms\n' "$alone" $((first - alone))
  sleep 1
done
