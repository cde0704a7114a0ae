#!/usr/bin/env bash
# Builds the launcher and runs it. Without BASE_URL the local stand-in service
# is started and the launcher is pointed at it. Without a display the launcher
# uses its browser shell and prints the address to open.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
bash scripts/setup.sh

if [ -z "${BASE_URL:-}" ] && [ -x build/tools/devserver/halvora_devserver ]; then
  port_file=$(mktemp)
  build/tools/devserver/halvora_devserver --port 0 --port-file "$port_file" \
    --root build/devserver-data --launcher build/HalvoraLauncher &
  devserver=$!
  trap 'kill $devserver 2>/dev/null || true; rm -f "$port_file"' EXIT
  service="http://127.0.0.1:$(halvora_wait_port_file "$port_file" 5)"
  export BASE_URL="$service" WEBSITE_URL="$service" IMAGE_PROXY_URL="$service/image-proxy"
  export COMMUNITY_URL="$service/community" IPV4_ECHO_URL="$service/echo/ipv4"
  export IPV6_ECHO_URL="$service/echo/ipv6" GITHUB_API_URL="$service/github"
  echo "Local service at $service"
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: open the address printed below in a browser."
fi
build/HalvoraLauncher

# Self-update: the launcher ended after starting update.sh in this folder, which
# starts the new launcher once the old one is gone. Keep the local service up
# while that one runs (it listens on the single-instance port).
if [ -e update.sh ]; then
  halvora_wait_port 54782 60 || true
  while halvora_port_listening 54782; do sleep 1; done
fi
