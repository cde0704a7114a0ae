# shellcheck shell=dash
# Pieces shared by the scripts of scripts/, bench/ and the test helpers.
# Source it from sh or bash:  . "$(dirname "$0")/lib.sh"

# Xvfb's arguments for tests and benchmarks: a screen with room for the
# launcher's window beside a tray panel, and no reset when the last client
# leaves (the tests look at windows with short-lived X clients, and a launcher
# that connects during a reset cannot open the display).
halvora_xvfb_args="-screen 0 1600x1000x24 -noreset"

# Runs the command under an X server of its own (xvfb-run with the arguments
# above).
halvora_xvfb() {
  xvfb-run -a -s "$halvora_xvfb_args" "$@"
}

# Whether this process may enter a network namespace of its own: not yet in
# one of halvora_isolated's, and the system allows it.
halvora_can_isolate() {
  [ -z "${HALVORA_ISOLATED:-}" ] && unshare --net true 2>/dev/null && command -v ip >/dev/null
}

# Runs the command in a network namespace of its own with the loopback
# interface up, where the system allows it, so that the launcher's fixed
# single-instance port and the loopback servers never meet those of another
# run on this machine; else runs it as it is. Nested calls add no namespace.
halvora_isolated() {
  if halvora_can_isolate; then
    # shellcheck disable=SC2016 # expanded by the inner shell
    HALVORA_ISOLATED=1 unshare --net sh -c 'ip link set lo up && exec "$0" "$@"' "$@"
  else
    "$@"
  fi
}

# Points the session bus at an address where nothing answers, so that the
# launchers started from here never reach the user's keyring or tray host.
halvora_no_session_bus() {
  export DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/halvora-no-bus"
}

# Waits up to SECONDS (10 by default) until FILE holds the port that a server
# started with "--port 0 --port-file FILE" (or the like) listens on, and
# prints it; fails when none came.
halvora_wait_port_file() {
  local tries
  tries=$((${2:-10} * 20))
  while [ "$tries" -gt 0 ]; do
    if [ -s "$1" ]; then
      head -n 1 "$1"
      return 0
    fi
    sleep 0.05
    tries=$((tries - 1))
  done
  return 1
}

# Whether a process listens on the TCP port PORT (of any IPv4 address).
halvora_port_listening() {
  grep -q "$(printf ':%04X 00000000:0000 0A' "$1")" /proc/net/tcp 2>/dev/null
}

# Waits up to SECONDS (10 by default) until a process listens on PORT.
halvora_wait_port() {
  local tries
  tries=$((${2:-10} * 20))
  until halvora_port_listening "$1"; do
    [ "$tries" -gt 0 ] || return 1
    sleep 0.05
    tries=$((tries - 1))
  done
}
