#!/usr/bin/env bash
# Reports where a build spent its time, from ninja's log of the last build in a build folder:
# the compile and link time summed per target, and the ten slowest files.
# Usage: scripts/build-report.sh [build folder]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-${YARNO_BUILD_DIR:-$root/build}}"
log="$build/.ninja_log"
[ -f "$log" ] || { echo "no ninja log in $build (build first)" >&2; exit 1; }
python3 - "$log" <<'PY'
import collections, re, sys

# Ninja appends one line per finished step: start ms, end ms, mtime, output, hash. A step run
# again later replaces its earlier line; keep the last one of each output.
steps = {}
with open(sys.argv[1]) as log:
    for line in log:
        if line.startswith('#'):
            continue
        fields = line.rstrip('\n').split('\t')
        if len(fields) < 4:
            continue
        steps[fields[3]] = (int(fields[1]) - int(fields[0])) / 1000.0

def target(output):
    m = re.search(r'CMakeFiles/([^/]+)\.dir/', output)
    if m:
        return m.group(1)
    return output.rsplit('/', 1)[-1]

per_target = collections.Counter()
for output, seconds in steps.items():
    per_target[target(output)] += seconds
total = sum(steps.values())
print(f"{'target':<32}{'seconds':>10}{'share':>8}")
for name, seconds in per_target.most_common():
    print(f"{name:<32}{seconds:>10.1f}{seconds / total:>8.0%}")
print(f"{'all steps (one core)':<32}{total:>10.1f}")
print()
print("ten slowest steps:")
for output, seconds in sorted(steps.items(), key=lambda kv: -kv[1])[:10]:
    print(f"{seconds:>8.1f}  {output}")
PY
