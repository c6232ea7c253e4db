#!/usr/bin/env bash
# Counts the engine's instructions per 512-sample block under callgrind, a figure that holds on
# a busy machine where timings do not. Usage: scripts/profile.sh [scenario regex] (default: the
# three headline scenarios). Profiles land in build/profiles/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/install-missing.sh"
install_missing valgrind python3
"$root/scripts/build.sh" --target vorlune-bench
out="$root/build/profiles"
mkdir -p "$out"
bench="$root/build/benchmarks/vorlune-bench"
filter=${1:-'^(Defaults|WorstCase|CloudOffDirectPath)/'}
for scenario in $("$bench" --benchmark_list_tests | grep -E "$filter" | sed 's|/.*||' | sort -u); do
  valgrind --tool=callgrind --callgrind-out-file="$out/$scenario.callgrind" \
           "$bench" --benchmark_filter="^$scenario/" --benchmark_min_time=0.05 > /dev/null 2>&1
  python3 - "$out/$scenario.callgrind" "$scenario" <<'PY'
import re, sys
# Inclusive instructions of SoundEngine::process over its calls, from the call records.
names, calls, inclusive, inside, pending = {}, 0, 0, False, False
for line in open(sys.argv[1]):
    m = re.match(r'c?fn=\((\d+)\)(?: (.*))?', line)
    if m:
        if m.group(2):
            names[m.group(1)] = m.group(2)
        if line.startswith('cfn='):
            inside = 'SoundEngine::process' in names.get(m.group(1), '')
        continue
    if inside and line.startswith('calls='):
        calls += int(line.split('=')[1].split()[0])
        pending = True
    elif pending:
        inclusive += int(line.split()[1])
        pending = inside = False
print(f"{sys.argv[2]}: {inclusive / max(calls, 1) / 1e6:.3f} M instructions per block over {calls} blocks")
PY
done
