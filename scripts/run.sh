#!/usr/bin/env bash
# Installs what is missing, builds the app and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
source "$root/scripts/build-env.sh"
build="${YARNO_BUILD_DIR:-$root/build}"

# The account service runs on this machine in local mode (one learner, accounts confirmed at
# once) on 127.0.0.1 with its store in the app's data folder; the app is built to sign in to it
# over plain http, which a loopback address keeps on this machine.
account_port="${YARNO_ACCOUNT_PORT:-47615}"
account_flags=(-DYARNO_ACCOUNT_API_ORIGIN="http://127.0.0.1:$account_port/" -DYARNO_ACCOUNT_API_HOST=127.0.0.1)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${account_flags[@]}"
cmake --build "$build" -j "${YARNO_JOBS:-$(nproc)}" --target yarno yarno-account-service
if [ -f "$build/JMDICT-MISSING.txt" ]; then
  echo "yarno: WARNING: $(cat "$build/JMDICT-MISSING.txt")" >&2
fi
"$root/scripts/install-desktop-entry.sh" "$build/yarno"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "yarno: no graphical session (DISPLAY and WAYLAND_DISPLAY are unset); Yarno needs a desktop session." >&2
fi

# Starts the account service unless one already answers on the port; stops it with the app.
account_healthy() {
  { exec 3<>"/dev/tcp/127.0.0.1/$account_port"; } 2>/dev/null || return 1
  printf 'GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&3
  local answer
  answer="$(timeout 2 cat <&3 || true)"
  exec 3<&-
  [[ "$answer" == *'"status":"ok"'* ]]
}
account_pid=""
if ! account_healthy; then
  data_home="$HOME/.local/share"
  if [[ "${XDG_DATA_HOME:-}" == /* ]]; then data_home="$XDG_DATA_HOME"; fi
  "$build/yarno-account-service" --local --data "$data_home/yarno/account-service" \
    --listen "127.0.0.1:$account_port" &
  account_pid=$!
  trap 'kill "$account_pid" 2>/dev/null || true; wait "$account_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do account_healthy && break; sleep 0.1; done
  account_healthy || echo "yarno: the account service did not start on 127.0.0.1:$account_port" >&2
fi

"$build/yarno" "$@"
