#!/usr/bin/env bash
# The Windows installer under Wine, in a prefix of its own: a silent install
# into Program Files with its shortcuts and uninstall entry; the installed
# launcher serves its pages and writes its version into the entry; an upgrade
# over a running launcher ends it by its path (a program of the same name
# elsewhere keeps running) and keeps the game files and settings; the silent
# uninstall removes what was installed and keeps those; one into another folder
# given by /D= goes whole with the removal options.
#   bash tests/installer/installer_test.sh BUILD_WINDOWS_DIR
# shellcheck disable=SC2317 # functions called through check and wait_for

set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../../scripts/lib.sh
. "$here/../../scripts/lib.sh"
# Runs in a private network namespace when it can: the launcher holds the
# fixed single-instance port.
if halvora_can_isolate; then
  halvora_isolated bash "$0" "$@"
  exit
fi
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$here/lib.sh"
build=$(realpath "$1")
setup="$build/HalvoraLauncherSetup.exe"
[ -f "$setup" ] || die "$setup is missing: run scripts/build-windows.sh"

entry='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\HalvoraLauncher'
settings='HKCU\Software\Halvora\Launcher'
version=$(sed -n 's/.*kCurrentVersion = "\([0-9.]*\)";.*/\1/p' "$here/../../src/config/config.hpp")

new_prefix
start_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Halvora Launcher.lnk"
desktop="$WINEPREFIX/drive_c/users/Public/Desktop/Halvora Launcher.lnk"
local_data=$(winepath -u "$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')")

# A program named like the launcher in another folder, which no install or
# uninstall may end.
mkdir -p "$WINEPREFIX/drive_c/Other"
cp "$build/tests/windows/halvora_test_helper.exe" "$WINEPREFIX/drive_c/Other/HalvoraLauncher.exe"
HALVORA_HELPER_SLEEP=600 wine 'C:\Other\HalvoraLauncher.exe' >"$work/namesake.log" 2>&1 &
namesake=$!
# Whether it still runs; when not, how it ended (ended by another program, it
# leaves status 0 and no output; a failed start, Wine's message).
namesake_runs() {
  kill -0 "$namesake" 2>/dev/null && return 0
  wait "$namesake"
  echo "  it ended with status $?; its output: $(tr -d '\r' <"$work/namesake.log")"
  return 1
}

# Starts the installed launcher with its browser shell, from its folder as its
# shortcuts do, and waits until it serves; sets $launcher, $origin and $token.
start_launcher() {
  local log="$work/launcher-$1.log"
  (cd "$installed" && HALVORA_SHELL=browser HALVORA_SHELL_PORT=0 BASE_URL=http://127.0.0.1:9 \
    exec wine "C:\\Program Files\\Halvora Launcher\\HalvoraLauncher.exe" >"$log" 2>&1) &
  launcher=$!
  wait_for "serving line from the launcher" 90 grep -q "Serving on http" "$log"
  origin=$(sed -n 's|.*Serving on \(http://127.0.0.1:[0-9]*\)/?token=.*|\1|p' "$log")
  token=$(sed -n 's|.*?token=\([0-9a-f]*\).*|\1|p' "$log")
}
call() {
  curl -sf -X POST -H "X-Shell-Token: $token" -H 'Content-Type: application/json' \
    --data "$1" "$origin/__shell/call" >/dev/null
}
running() { kill -0 "$1" 2>/dev/null; }
ended() {
  local end=$((SECONDS + 15))
  while running "$1"; do
    ((SECONDS < end)) || return 1
    sleep 0.5
  done
}

# --- A silent install.
sleep 1
check "the program of the same name elsewhere runs before the install" namesake_runs
wine "$setup" /S || die "the silent install failed"
check "the launcher is in Program Files" cmp -s "$build/HalvoraLauncher.exe" "$installed/HalvoraLauncher.exe"
check "the uninstaller is beside it" test -f "$installed/Uninstall.exe"
check "the Start-menu shortcut exists" test -f "$start_menu"
check "the desktop shortcut exists" test -f "$desktop"
# The entry, read once.
reg_values "$entry" >"$work/entry"
has() { grep -qxF "$1=$2" "$work/entry"; }
check "DisplayName" has DisplayName "Halvora Launcher"
check "DisplayVersion" has DisplayVersion "$version"
check "Publisher" has Publisher "Halvora"
check "DisplayIcon" has DisplayIcon 'C:\Program Files\Halvora Launcher\HalvoraLauncher.exe,0'
check "InstallLocation" has InstallLocation 'C:\Program Files\Halvora Launcher'
check "UninstallString" has UninstallString '"C:\Program Files\Halvora Launcher\Uninstall.exe"'
check "QuietUninstallString" has QuietUninstallString \
  '"C:\Program Files\Halvora Launcher\Uninstall.exe" /S'
size=$(sed -n 's/^EstimatedSize=//p' "$work/entry")
launcher_kib=$(($(stat -c %s "$build/HalvoraLauncher.exe") / 1024))
check "EstimatedSize is the launcher's size in KiB" \
  test $((size)) -ge $launcher_kib -a $((size)) -le $((launcher_kib + 1))
check "NoModify" has NoModify 0x1
check "NoRepair" has NoRepair 0x1

# --- The installed launcher: a self-update left an older version in the entry.
wine reg add "$entry" /v DisplayVersion /d 1.0.0 /f >/dev/null 2>&1
start_launcher first
check "the installed launcher serves its pages" \
  grep -q 'id="email"' <(curl -sf -H "X-Shell-Token: $token" "$origin/")
check "it writes its version into DisplayVersion" value_is "$entry" DisplayVersion "$version"
check "its game folder is client in the install folder" test -d "$installed/client"
echo "game data" >"$installed/client/game.dat"
call '{"method":"SetTheme","args":["light"]}'
check "it saves its settings" value_is "$settings" Theme light

# --- An upgrade over the running launcher.
wine "$setup" /S || die "the upgrade failed"
check "the upgrade ends the running launcher" ended "$launcher"
check "the program of the same name elsewhere keeps running" namesake_runs
check "the upgrade installs the launcher again" \
  cmp -s "$build/HalvoraLauncher.exe" "$installed/HalvoraLauncher.exe"
check "the upgrade keeps the game files" test -f "$installed/client/game.dat"
check "the upgrade keeps the settings" value_is "$settings" Theme light

# --- The silent uninstall, with the launcher running, started by its Windows
# path as Settings does. It runs on from a copy in the temporary folder: its
# end shows in the files.
start_launcher second
mkdir -p "$local_data/Halvora Launcher/WebView"
wine 'C:\Program Files\Halvora Launcher\Uninstall.exe' /S || die "the uninstaller failed to start"
wait_for "end of the uninstall" 60 not test -e "$installed/Uninstall.exe"
wait_for "removal of the entry" 10 not reg_values "$entry"
check "the uninstall ends the running launcher" ended "$launcher"
check "the program of the same name elsewhere still runs" namesake_runs
check "the launcher is gone" not test -e "$installed/HalvoraLauncher.exe"
check "the shortcuts are gone" not test -e "$start_menu" -o -e "$desktop"
check "the uninstall entry is gone" not reg_values "$entry"
check "the silent uninstall keeps the game files" test -f "$installed/client/game.dat"
check "the silent uninstall keeps the settings" value_is "$settings" Theme light
check "the silent uninstall keeps the window profile" test -d "$local_data/Halvora Launcher"
check "only the game files are left" test "$(ls -A "$installed")" = client

# --- Another folder, given by /D=; the uninstall removes the game files and
# the settings when asked to.
wine "$setup" /S '/D=C:\Games\Halvora' || die "the install into another folder failed"
other="$WINEPREFIX/drive_c/Games/Halvora"
check "/D= picks the folder" test -f "$other/HalvoraLauncher.exe"
check "the entry names that folder" value_is "$entry" InstallLocation 'C:\Games\Halvora'
mkdir -p "$other/client/data"
echo "game data" >"$other/client/data/game.dat"
wine 'C:\Games\Halvora\Uninstall.exe' /S /REMOVEGAMEFILES /REMOVESETTINGS || die "the uninstaller failed to start"
wait_for "end of the second uninstall" 60 not test -e "$other"
check "the settings are gone when asked" not reg_values "$settings"
check "the window profile is gone when asked" not test -e "$local_data/Halvora Launcher"
check "the first folder's game files are untouched" test -f "$installed/client/game.dat"
check "the program of the same name elsewhere still runs at the end" namesake_runs

finish
