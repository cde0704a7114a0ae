#!/usr/bin/env bash
# Installs what the project needs on Debian 12 and builds it into build/.
# Safe to run again: only missing packages are installed, page libraries only
# when they are missing or older than their lock file, and an unchanged tree
# builds nothing.
# Usage: scripts/setup.sh [--e2e]   (--e2e: also the browser-test tools of tests/e2e)
set -euo pipefail
cd "$(dirname "$0")/.."

npm_folders=(web)
case "${1:-}" in
  "") ;;
  --e2e) npm_folders+=(tests/e2e) ;;
  *) echo "usage: $0 [--e2e]" >&2; exit 2 ;;
esac

packages=(
  build-essential cmake ninja-build pkg-config ccache
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libssl-dev
  libsecret-1-dev libdbusmenu-gtk3-dev gnome-keyring dbus-daemon
  libsecret-tools dpkg-dev lintian appstream
  nlohmann-json3-dev libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool imagemagick dbus-x11 trayer
  chromium fonts-liberation util-linux iproute2 curl hyperfine
  g++-mingw-w64-x86-64-posix googletest wine wine64 nsis osslsigncode openssl
  clang libclang-rt-14-dev
)
# One query for all of them: a query per package takes seconds on a busy machine.
declare -A installed=()
while read -r status package; do
  [ "$status" = installed ] && installed[$package]=1
done < <(dpkg-query -W -f='${db:Status-Status} ${Package}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for package in "${packages[@]}"; do
  [ -n "${installed[$package]:-}" ] || missing+=("$package")
done
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)

if ((${#missing[@]} > 0)); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

# Page libraries and browser-test tools, pinned by their lock files. npm ci
# empties node_modules first and writes node_modules/.package-lock.json once the
# packages are in place: a folder without it, or with one older than the lock
# file, is installed again (so is one whose install was cut short).
for folder in "${npm_folders[@]}"; do
  if [ "$folder/package-lock.json" -nt "$folder/node_modules/.package-lock.json" ]; then
    echo "Installing the libraries of $folder/ (npm ci)"
    (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done

# Configure when there is no build yet, when packages were installed or the
# build type changes, and when a folder of the tree gained or lost a file since
# the last configure here (CMake globs the file lists when it configures). Any
# other change to the CMake files makes the build re-run CMake by itself.
build_type=${BUILD_TYPE:-RelWithDebInfo}
stamp=build/CMakeFiles/setup.stamp
changed_folder() {
  find . \( -name .git -o -name node_modules -o -path './build*' -o -path ./artifacts \) -prune \
    -o -type d -newer "$stamp" -print -quit
}
if ((${#missing[@]} > 0)) || [ ! -f "$stamp" ] || [ -n "$(changed_folder)" ] ||
  ! grep -qx "CMAKE_BUILD_TYPE:STRING=$build_type" build/CMakeCache.txt; then
  mkdir -p build/CMakeFiles
  touch "$stamp.new"  # before configuring, so that a file added meanwhile counts next time
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="$build_type" >/dev/null
  mv "$stamp.new" "$stamp"
fi
cmake --build build -j2
