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

# Ninja appends one line per output of a finished step: start ms, end ms, mtime, output,
# command hash. A step with several outputs writes several lines with one hash; a step run again
# later replaces its earlier lines. Keep the last run of each command, named by its first output.
steps = {}
names = {}
with open(sys.argv[1]) as log:
    for line in log:
        if line.startswith('#'):
            continue
        fields = line.rstrip('\n').split('\t')
        if len(fields) < 4:
            continue
        key = fields[4] if len(fields) > 4 else fields[3]
        names.setdefault(key, fields[3])
        steps[names[key]] = (int(fields[1]) - int(fields[0])) / 1000.0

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
