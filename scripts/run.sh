#!/usr/bin/env bash
# Installs what is missing, builds the app and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
source "$root/scripts/build-env.sh"
build="${YARNO_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "${YARNO_JOBS:-$(nproc)}" --target yarno
if [ -f "$build/JMDICT-MISSING.txt" ]; then
  echo "yarno: WARNING: $(cat "$build/JMDICT-MISSING.txt")" >&2
fi
"$root/scripts/install-desktop-entry.sh" "$build/yarno"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "yarno: no graphical session (DISPLAY and WAYLAND_DISPLAY are unset); Yarno needs a desktop session." >&2
fi
exec "$build/yarno" "$@"
