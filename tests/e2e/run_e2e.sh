#!/usr/bin/env bash
# Runs one end-to-end test on a display server of its own: Xvfb picks a free display and
# reports it (-displayfd), so several end-to-end tests can run at once without racing for a
# display number. Usage: run_e2e.sh <test.py> <yarno binary> <artifacts folder>
set -euo pipefail
fifo_dir="$(mktemp -d)"
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$fifo_dir"' EXIT
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$fifo_dir/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$fifo_dir/display" ] && break
  sleep 0.1
done
display="$(head -n1 "$fifo_dir/display")"
[ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
python3 "$@"
