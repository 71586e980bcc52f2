#!/usr/bin/env bash
# Measures what CI pays for the test command: a fresh clone of the current commit in a new
# folder, built and tested with 2 jobs, first with the compiler cache off (cold) and then with
# it on (warm: the cache this machine's earlier builds left). Prints both times and the
# cache's hit rate of the warm run. Takes as long as two CI runs; the clones are removed.
# Usage: scripts/ci-timing.sh [jobs]   (default 2; YARNO_TIMING_WARM_ONLY=1 skips the cold run)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${1:-2}"
# The clones sit beside the checkout, so they find the same ../shared data folder.
parent="$(dirname "$root")"
work="$(mktemp -d "$parent/yarno-ci-timing.XXXXXX")"
trap 'rm -rf "$work" "$parent/yarno-ci-timing-cold-${work##*.}" "$parent/yarno-ci-timing-warm-${work##*.}"' EXIT

run() {
  # ccache reads any value of CCACHE_DISABLE but "false", "0", "no" or "disable" as true, so the
  # warm run must not have it at all.
  local name="$1"; shift
  local clone="$parent/yarno-ci-timing-$name-${work##*.}"
  git clone -q "$root" "$clone"
  local start end
  start=$(date +%s)
  (cd "$clone" && env -u CCACHE_DISABLE "$@" YARNO_JOBS="$jobs" bash scripts/test.sh >"$work/$name.log" 2>&1) ||
    { echo "$name run failed; its log:" >&2; tail -n 40 "$work/$name.log" >&2; exit 1; }
  end=$(date +%s)
  echo "$name: $((end - start)) s"
}

if [ "${YARNO_TIMING_WARM_ONLY:-}" != 1 ]; then run cold CCACHE_DISABLE=1; fi
ccache -z >/dev/null
run warm
ccache -s | grep -E 'Hits|Misses' || true
