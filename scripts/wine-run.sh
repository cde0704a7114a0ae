#!/usr/bin/env bash
# Runs a Windows program under Wine; the cross build's emulator.
#   bash scripts/wine-run.sh PROGRAM.exe [ARGS...]
# Without a WINEPREFIX of the caller's, the program gets a fresh prefix in a
# temporary folder, which is removed, its wineserver ended, when it exits.
# The program's exit status is the script's.
set -uo pipefail
export WINEDEBUG="${WINEDEBUG:--all}"
# No prompts to install Mono or Gecko into a new prefix.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ -z "${WINEPREFIX:-}" ]; then
  temp="$(mktemp -d)"
  export WINEPREFIX="$temp/prefix"
  trap 'wineserver -k >/dev/null 2>&1; rm -rf "$temp"' EXIT
  trap 'exit 143' TERM INT HUP
fi
wine "$@"
