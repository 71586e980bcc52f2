#!/usr/bin/env bash
# Runs a command beside a real Secret Service: a private D-Bus session with gnome-keyring,
# whose login keyring is created and unlocked with a test password, under a private HOME and
# private XDG folders, so no real keyring is ever touched. Works headless and as root.
#   with_keyring.sh COMMAND [ARGS...]
# The command sees YARNO_KEYRING_SESSION=1.
set -euo pipefail

if [ "${1:-}" != "--inside-session" ]; then
  scratch="$(mktemp -d)"
  # Processes of the command that are still exiting may write a last cache file: try again,
  # and never let the clean-up decide the outcome.
  trap 'rm -rf "$scratch" 2>/dev/null || { sleep 1; rm -rf "$scratch"; } || true' EXIT
  export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
  export XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime"
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
  mkdir -m 0700 "$XDG_RUNTIME_DIR"
  unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
  status=0
  dbus-run-session -- bash "$0" --inside-session "$@" || status=$?
  exit "$status"
fi
shift

# A non-empty password: with an empty one the daemon asks a prompter for a new keyring,
# which fails without a display.
printf '%s' 'yarno-test-keyring' | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$XDG_RUNTIME_DIR/keyring.log" 2>&1 &
daemon=$!
stop_daemon() { kill "$daemon" 2>/dev/null || true; wait "$daemon" 2>/dev/null || true; }
trap stop_daemon EXIT

owned=""
for _ in $(seq 200); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
    owned=yes
    break
  fi
  if ! kill -0 "$daemon" 2>/dev/null; then break; fi
  sleep 0.05
done
if [ -z "$owned" ]; then
  echo "with_keyring: gnome-keyring did not start:" >&2
  cat "$XDG_RUNTIME_DIR/keyring.log" >&2 || true
  exit 1
fi

export YARNO_KEYRING_SESSION=1
status=0
"$@" || status=$?
exit "$status"
