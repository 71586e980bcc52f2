#!/usr/bin/env bash
# Measures what CI pays for the test command: a fresh clone of the current commit in a new
# folder, built and tested with 2 jobs, first with the compiler cache off (cold) and then with
# it on (warm: the cache this machine's earlier builds left). Prints both times and the
# cache's hit rate of the warm run. Takes as long as two CI runs; the clones are removed.
# Usage: scripts/ci-timing.sh [jobs]   (default 2)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${1:-2}"
# Beside the checkout, so the clones find the same ../shared data folder.
work="$(mktemp -d "$(dirname "$root")/yarno-ci-timing.XXXXXX")"
trap 'rm -rf "$work"' EXIT

run() {
  local name="$1"; shift
  git clone -q "$root" "$work/$name"
  local start end
  start=$(date +%s)
  (cd "$work/$name" && env "$@" YARNO_JOBS="$jobs" bash scripts/test.sh >"$work/$name.log" 2>&1) ||
    { echo "$name run failed; its log:" >&2; tail -n 40 "$work/$name.log" >&2; exit 1; }
  end=$(date +%s)
  echo "$name: $((end - start)) s"
}

run cold CCACHE_DISABLE=1
ccache -z >/dev/null
run warm CCACHE_DISABLE=
ccache -s | grep -E 'Hits|Misses' || true
