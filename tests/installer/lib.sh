# shellcheck shell=bash disable=SC2034 # variables read by the tests that source it
# Helpers of the installer tests (sourced): a temporary folder removed at the
# end with everything started in it, a Wine prefix of the test's own inside,
# and checks that count their failures.
work=$(mktemp -d)
failures=0
cleanups=()
# Where the installer puts the launcher in the prefix (set by new_prefix).
installed=""

on_exit() { cleanups+=("$1"); }
cleanup() {
  local i
  for ((i = ${#cleanups[@]} - 1; i >= 0; i--)); do eval "${cleanups[i]}"; done
  [ -z "${WINEPREFIX:-}" ] || wineserver -k >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

die() {
  echo "FAIL - $*" >&2
  exit 1
}
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok - $what"
  else
    echo "FAIL - $what"
    failures=$((failures + 1))
  fi
}
not() { ! "$@"; }
# Waits up to SECONDS for the command to succeed; ends the test otherwise.
wait_for() {
  local what=$1 seconds=$2
  local end=$((SECONDS + seconds))
  shift 2
  until "$@"; do
    ((SECONDS < end)) || die "no $what within $seconds s"
    sleep 0.5
  done
}
finish() {
  if ((failures > 0)); then
    echo "$failures checks failed"
    exit 1
  fi
  echo "all checks passed"
  exit 0
}

# A fresh Wine prefix in the temporary folder: no Mono or Gecko prompts, and no
# menu entries of the host's desktop made from the shortcuts.
new_prefix() {
  export WINEPREFIX="$work/prefix" WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
  wineboot -i >/dev/null 2>&1 || die "cannot make a Wine prefix"
  installed="$WINEPREFIX/drive_c/Program Files/Halvora Launcher"
}

# The values of a registry key as "NAME=DATA" lines, as `wine reg query` shows
# them (DWORDs as 0x...); fails when the key is missing.
reg_values() {
  wine reg query "$1" 2>/dev/null | tr -d '\r' | sed -n 's/^    \([^ ]*\)    REG_[A-Z_]*    \(.*\)$/\1=\2/p'
  return "${PIPESTATUS[0]}"
}
# Whether the key's value NAME holds DATA.
value_is() { reg_values "$1" | grep -qxF "$2=$3"; }
