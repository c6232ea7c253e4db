#!/usr/bin/env bash
# What a render saves gives that render back: a state saved by --save-state and a preset
# saved by --save-preset, loaded by a later render, sound bit for bit like the render they
# were saved from, through the VST3 and through the LV2. Settings given before the render
# hold from its first sample, and a preset keeps the values as they were given.
set -uo pipefail
render=$1
demo_input=$2
lv2_bundle=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The build alone: a private home and an LV2 path of just the built bundle.
export HOME="$work/home" LV2_PATH
LV2_PATH=$(dirname "$lv2_bundle")
export VORLUNE_PRESET_FOLDER="$work/presets"
mkdir -p "$HOME" "$VORLUNE_PRESET_FOLDER"

"$demo_input" "$work/in.wav" 1 || { echo "cannot make the demo input"; exit 1; }

# A program with overrides, among them values the host's normalised view rounds.
settings=(--program "Just Chorus" --set bypassCloud=1 --set output=-24 --set grain=380 --set tapeTime=1200
          --set crushRate=6000 --set bypassCrush=off)

# format | how the second render loads what the first saved
cases=(
  "vst3|--state"
  "vst3|--preset"
  "lv2|--state"
  "lv2|--preset"
)
for row in "${cases[@]}"; do
  IFS='|' read -r format load <<< "$row"
  plugin=()
  [ "$format" = lv2 ] && plugin=(--plugin "$lv2_bundle")
  saved="$work/$format.saved"
  [ "$load" = --state ] && save=--save-state || save=--save-preset
  first="$work/$format$load-first.wav" again="$work/$format$load-again.wav"
  "$render" "${plugin[@]}" --tail 0.5 --float "${settings[@]}" "$save" "$saved" "$work/in.wav" "$first" > "$work/log" 2>&1 \
    || { fail "$format: the render with $save failed: $(cat "$work/log")"; continue; }
  "$render" "${plugin[@]}" --tail 0.5 --float "$load" "$saved" "$work/in.wav" "$again" > "$work/log" 2>&1 \
    || { fail "$format: the render with $load failed: $(cat "$work/log")"; continue; }
  cmp -s "$first" "$again" || fail "$format: the render loaded with $load differs from the render that saved it"
done

# The preset holds what was given, not the host's rounded view of it.
for value in 'grain" value="380.0"' 'tapeTime" value="1200.0"' 'crushRate" value="6000.0"' 'output" value="-24.0"'; do
  grep -q "<PARAM id=\"$value/>" "$work/vst3.saved" || fail "the preset lacks $value: $(grep -o '<PARAM id="[a-zA-Z]*" value="[^"]*"' "$work/vst3.saved" | tr '\n' ' ')"
done

# The overrides hold from the first sample: 24 dB down from the program's output level over
# the first 10 ms, not gliding there.
float_samples() { # FILE COUNT: the first COUNT interleaved float samples after the header
  local data_at
  data_at=$(grep -obUa 'data' "$1" | head -n 1 | cut -d: -f1)
  od -An -v -f -j $((data_at + 8)) -N $((4 * $2)) "$1" | tr -s ' ' '\n' | grep -v '^$'
}
"$render" --tail 0.5 --float "${settings[@]}" --set output=0 "$work/in.wav" "$work/loud.wav" > /dev/null 2>&1 \
  || fail "the render at 0 dB failed"
ratio=$(paste <(float_samples "$work/vst3--state-first.wav" 960) <(float_samples "$work/loud.wav" 960) \
        | awk 'function abs(x) { return x < 0 ? -x : x } { quiet += abs($1); loud += abs($2) } END { if (loud > 0) printf "%.4f", quiet / loud }')
[ "$ratio" = "0.0631" ] || fail "the first 10 ms are at $ratio of the 0 dB render, not 24 dB (0.0631) below it"

# An LV2 render without --tail says once that the tail is cut, and names --tail.
"$render" --plugin "$lv2_bundle" "$work/in.wav" "$work/lv2-no-tail.wav" > /dev/null 2> "$work/err" || fail "LV2 render without --tail failed"
[ "$(grep -c -- "--tail 6" "$work/err")" -eq 1 ] && [ "$(wc -l < "$work/err")" -eq 1 ] \
  || fail "an LV2 render without --tail should say in one line that the tail is cut: '$(cat "$work/err")'"

[ "$failures" -eq 0 ] && echo "all round trips passed"
exit $((failures > 0))
