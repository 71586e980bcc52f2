#!/usr/bin/env bash
# Installs what is missing, builds the app and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
source "$root/scripts/build-env.sh"
build="${YARNO_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "${YARNO_JOBS:-$(nproc)}" --target yarno
exec "$build/yarno" "$@"
