#!/usr/bin/env bash
# Renders through the built bundles on this processor and again on an emulated x86-64 without
# AVX (qemu's "qemu64" model: SSE2 and no more), where the engine must pick its baseline form,
# run without an instruction the processor lacks, and give the same bits. Skips (77) where qemu's
# user-mode emulator cannot be installed.
set -uo pipefail
render=$1
demo_input=$2
vst3_bundle=$3
lv2_bundle=$4
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/install-missing.sh"
install_missing qemu-user > /dev/null 2>&1
command -v qemu-x86_64 > /dev/null || { echo "SKIP: qemu-user cannot be installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$demo_input" "$work/in.wav" 2 || { echo "cannot make the demo input"; exit 1; }

# Every section sounding: a dense shimmering cloud, the tape, chorus I+II, the bitcrusher, and
# a tape stop pressed half way through.
settings=(--float --tail 0.5 --set density=40 --set grain=300 --set harmony=shimmer --set reverse=0.5
          --set haze=0.8 --set blur=1 --set age=1 --set chorus=3 --set bypassCrush=off --at 1 tapeStop=1)
for bundle in "$vst3_bundle" "$lv2_bundle"; do
  name=$(basename "$bundle")
  "$render" --plugin "$bundle" "${settings[@]}" "$work/in.wav" "$work/native.wav" > "$work/log" 2>&1 \
    || { fail "$name: the render here failed: $(cat "$work/log")"; continue; }
  qemu-x86_64 -cpu qemu64 "$render" --plugin "$bundle" "${settings[@]}" "$work/in.wav" "$work/baseline.wav" > "$work/log" 2>&1 \
    || { fail "$name: the render on the emulated baseline processor failed: $(tail -n 3 "$work/log")"; continue; }
  cmp -s "$work/native.wav" "$work/baseline.wav" || fail "$name: the baseline processor's render differs from this one's"
done

[ "$failures" -eq 0 ] && echo "both bundles render the same bits on a baseline x86-64 processor"
exit $((failures > 0))
