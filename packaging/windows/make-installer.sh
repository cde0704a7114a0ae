#!/usr/bin/env bash
# Builds the Windows installer (installer.nsi, with Debian's NSIS) around a
# built launcher; the launcher's version comes from src/config/config.hpp.
# The installer and the uninstaller it carries are signed by sign.sh (see
# there for HALVORA_SIGN_CERT, HALVORA_SIGN_KEY, HALVORA_SIGN_TIMESTAMP_URL).
#   bash packaging/windows/make-installer.sh HalvoraLauncher.exe HalvoraLauncherSetup.exe
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
launcher=$(realpath "$1")
output=$(realpath -m "$2")
mkdir -p "$(dirname "$output")"

version=$(sed -n 's/.*kCurrentVersion = "\([0-9.]*\)";.*/\1/p' "$source_dir/src/config/config.hpp")
if [ -z "$version" ]; then
  echo "make-installer.sh: no version in src/config/config.hpp" >&2
  exit 1
fi

makensis -V2 -WX -INPUTCHARSET UTF8 \
  "-DVERSION=$version" \
  "-DLAUNCHER_EXE=$launcher" \
  "-DICON=$source_dir/static/img/Tessel.ico" \
  "-DOUTFILE=$output" \
  "-DSIGN=bash \"$here/sign.sh\"" \
  "$here/installer.nsi"
