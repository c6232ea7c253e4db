#!/usr/bin/env bash
# vorlune-render's user presets: saving one, listing it, rendering through it by name
# and by file, and clear refusals of missing or unusable presets.
set -uo pipefail
render=$1
demo_input=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Never the user's own folder.
export VORLUNE_PRESET_FOLDER="$work/presets"
mkdir -p "$VORLUNE_PRESET_FOLDER/Pads"

"$demo_input" "$work/in.wav" 1 || { echo "cannot make the demo input"; exit 1; }

"$render" --tail 0 --set grain=123 --set chorus=2 --save-preset "$VORLUNE_PRESET_FOLDER/Pads/Grainy.vorlune" \
  "$work/in.wav" "$work/saved.wav" > "$work/log" 2>&1 || fail "render with --save-preset: $(cat "$work/log")"
grep -q '<PARAM id="chorus" value="2' "$VORLUNE_PRESET_FOLDER/Pads/Grainy.vorlune" || fail "the preset lacks the chorus setting"
grep -q '"motion"' "$VORLUNE_PRESET_FOLDER/Pads/Grainy.vorlune" && fail "the preset holds the editor's motion"

"$render" --list-presets > "$work/list" 2>&1 || fail "--list-presets failed"
grep -q "^Pads/Grainy	$VORLUNE_PRESET_FOLDER/Pads/Grainy.vorlune\$" "$work/list" || fail "listed: $(cat "$work/list")"

"$render" --tail 0 --preset grainy "$work/in.wav" "$work/by-name.wav" > /dev/null 2>&1 || fail "--preset by name"
"$render" --tail 0 --preset "$VORLUNE_PRESET_FOLDER/Pads/Grainy.vorlune" "$work/in.wav" "$work/by-file.wav" > /dev/null 2>&1 \
  || fail "--preset by file"
cmp -s "$work/saved.wav" "$work/by-name.wav" || fail "the preset by name sounds unlike the settings it saved"
cmp -s "$work/by-file.wav" "$work/by-name.wav" || fail "by file and by name differ"
"$render" --tail 0 "$work/in.wav" "$work/plain.wav" > /dev/null 2>&1
cmp -s "$work/plain.wav" "$work/by-name.wav" && fail "the preset changed nothing"

expect_error() {
  local what=$1 pattern=$2; shift 2
  rm -f "$work/bad.wav"
  if "$@" > "$work/log" 2>&1; then
    fail "$what: exit status 0"
  else
    grep -q -- "$pattern" "$work/log" || fail "$what: message '$(cat "$work/log")' lacks '$pattern'"
  fi
  [ ! -e "$work/bad.wav" ] || fail "$what: left an output file"
}
expect_error "no such preset" "no preset file or user preset 'Nothing'" "$render" --preset Nothing "$work/in.wav" "$work/bad.wav"
printf '<Qel><PARAM id="smear" value="nan"/></Qel>' > "$work/nan.vorlune"
expect_error "a NaN in a preset" "nan.vorlune holds an impossible value for smear" "$render" --preset "$work/nan.vorlune" "$work/in.wav" "$work/bad.wav"
head -c 100 "$VORLUNE_PRESET_FOLDER/Pads/Grainy.vorlune" > "$work/cut.vorlune"
expect_error "a truncated preset" "cut.vorlune " "$render" --preset "$work/cut.vorlune" "$work/in.wav" "$work/bad.wav"
expect_error "a folder as the preset to save" "cannot write preset" \
  "$render" --tail 0 --save-preset "$VORLUNE_PRESET_FOLDER" "$work/in.wav" "$work/bad.wav"

[ "$failures" -eq 0 ] && echo "all preset checks passed"
exit $((failures > 0))
