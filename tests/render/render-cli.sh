#!/usr/bin/env bash
# Exercises vorlune-render end to end: a real render, and every kind of bad
# input giving a clear message, a non-zero exit and no output file; given the
# LV2 bundle, also a render through it that must equal the VST3 render.
set -uo pipefail
render=$1
demo_input=$2
lv2_bundle=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# The build alone: a private home, whose ~/.lv2 holds a stale copy (its binary broken)
# that the renders must not pick up in place of the bundle they name.
export HOME="$work/home"
if [ -n "$lv2_bundle" ]; then
  export LV2_PATH
  LV2_PATH=$(dirname "$lv2_bundle")
  mkdir -p "$HOME/.lv2"
  cp -r "$lv2_bundle" "$HOME/.lv2/"
  echo "not a library" > "$HOME/.lv2/Vorlune.lv2/libVorlune.so"
fi

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$demo_input" "$work/in.wav" 2 || { echo "cannot make the demo input"; exit 1; }

# A good render: a WAV of input length plus the tail.
if "$render" --tail 1 --set smear=1 --set harmony=3 "$work/in.wav" "$work/out.wav" > "$work/log" 2>&1; then
  size=$(stat -c %s "$work/out.wav")
  # 3 s of 24-bit stereo at 48 kHz is 864000 bytes plus the header.
  [ "$size" -gt 864000 ] && [ "$size" -lt 870000 ] || fail "unexpected output size $size"
else
  fail "good render failed: $(cat "$work/log")"
fi

# Float output, and a saved state that loads, saves and loads again to the same sound.
"$render" --tail 0 --float --save-state "$work/state.bin" --set grain=123 --set harmony=2 "$work/in.wav" "$work/float.wav" > /dev/null 2>&1 \
  || fail "float render failed"
[ -s "$work/state.bin" ] || fail "no state saved"
"$render" --tail 0 --state "$work/state.bin" --save-state "$work/state2.bin" "$work/in.wav" "$work/first.wav" > /dev/null 2>&1 \
  || fail "render from a state failed"
"$render" --tail 0 --state "$work/state2.bin" "$work/in.wav" "$work/second.wav" > /dev/null 2>&1 \
  || fail "render from the saved-again state failed"
cmp -s "$work/first.wav" "$work/second.wav" || fail "a state loaded and saved again sounds different"
"$render" --tail 0 "$work/in.wav" "$work/plain.wav" > /dev/null 2>&1 || fail "plain render failed"
cmp -s "$work/first.wav" "$work/plain.wav" && fail "the loaded state changed nothing"

expect_error() {
  local what=$1 pattern=$2; shift 2
  rm -f "$work/bad.wav" "$work/bad.png"
  if "$@" > "$work/log" 2>&1; then
    fail "$what: exit status 0"
  else
    grep -q -- "$pattern" "$work/log" || fail "$what: message '$(cat "$work/log")' lacks '$pattern'"
  fi
  [ ! -e "$work/bad.wav" ] && [ ! -e "$work/bad.png" ] || fail "$what: left an output file"
}

echo "not audio" > "$work/text.wav"
expect_error "missing input" "not found" "$render" "$work/none.wav" "$work/bad.wav"
expect_error "unreadable input" "cannot read audio" "$render" "$work/text.wav" "$work/bad.wav"
expect_error "unknown parameter" "unknown parameter 'nope'" "$render" --set nope=1 "$work/in.wav" "$work/bad.wav"
expect_error "value not a number" "not a number" "$render" --set grain=abc "$work/in.wav" "$work/bad.wav"
expect_error "value not finite" "not a number" "$render" --set grain=nan "$work/in.wav" "$work/bad.wav"
expect_error "unwritable output" "cannot write output" "$render" "$work/in.wav" "$work/no/such/dir/bad.wav"
expect_error "bad block size" "--block" "$render" --block 0 "$work/in.wav" "$work/bad.wav"
expect_error "unknown program" "no factory program" "$render" --program "No Such" "$work/in.wav" "$work/bad.wav"
expect_error "missing state file" "cannot read state" "$render" --state "$work/none.bin" "$work/in.wav" "$work/bad.wav"

# A 44-byte WAV whose header claims 2^31 bytes of samples and holds none.
printf 'RIFF\x24\x00\x00\x80WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00\x44\xac\x00\x00\x10\xb1\x02\x00\x04\x00\x10\x00data\x00\x00\x00\x80' > "$work/lying.wav"
expect_error "header claiming samples it lacks" "no audio in .*the header claims 536870912 frames but the file holds 0" \
  "$render" "$work/lying.wav" "$work/bad.wav"

# A recording cut short: what is there is rendered, with one line saying so.
head -c 100000 "$work/in.wav" > "$work/cut.wav"
if "$render" --tail 0 "$work/cut.wav" "$work/cut-out.wav" > "$work/out" 2> "$work/err"; then
  [ "$(grep -c "the header claims .* frames but the file holds .*; rendering those" "$work/err")" -eq 1 ] \
    || fail "truncated input: expected one line saying so, got '$(cat "$work/err")'"
  [ "$(wc -l < "$work/err")" -eq 1 ] || fail "truncated input: more than one line on stderr"
  grep -q "(0.52 s," "$work/out" || fail "truncated input: unexpected length in '$(cat "$work/out")'"
else
  fail "truncated input did not render: $(cat "$work/err")"
fi

# A write that fails (here past a file size limit) says so, and leaves no output.
expect_error "file size limit" "writing .* failed" bash -c 'ulimit -f 64; exec "$0" "$@"' "$render" --tail 0 "$work/in.wav" "$work/bad.wav"

# Editor snapshots: a PNG of the editor's size times the scale.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216 + $2*65536 + $3*256 + $4 "x" $5*16777216 + $6*65536 + $7*256 + $8 }'; }
"$render" --snapshot "$work/editor.png" > /dev/null 2>&1 || fail "snapshot failed"
[ "$(png_size "$work/editor.png")" = "900x706" ] || fail "snapshot is $(png_size "$work/editor.png"), not 900x706"
"$render" --snapshot "$work/editor2.png" --scale 2 --program "Just Chorus" --set grain=300 --set bypass=1 > /dev/null 2>&1 \
  || fail "scaled snapshot with settings failed"
[ "$(png_size "$work/editor2.png")" = "1800x1412" ] || fail "2x snapshot is $(png_size "$work/editor2.png")"
expect_error "snapshot scale not whole" "--scale needs a whole number" "$render" --snapshot "$work/bad.png" --scale 1.5
expect_error "snapshot scale too big" "--scale needs a whole number" "$render" --snapshot "$work/bad.png" --scale 9
expect_error "scale without snapshot" "--scale needs --snapshot" "$render" --scale 2 "$work/in.wav" "$work/bad.wav"
expect_error "snapshot with audio files" "takes no input" "$render" --snapshot "$work/bad.png" "$work/in.wav" "$work/bad.wav"
expect_error "snapshot unknown parameter" "unknown parameter 'nope'" "$render" --snapshot "$work/bad.png" --set nope=1
expect_error "snapshot unknown program" "no factory program" "$render" --snapshot "$work/bad.png" --program "No Such"
expect_error "snapshot unwritable" "cannot write snapshot" "$render" --snapshot "$work/no/such/dir/bad.png"

"$render" --list-params > "$work/params" 2>&1 || fail "--list-params failed"
[ "$(wc -l < "$work/params")" -eq 41 ] || fail "--list-params did not list 41 parameters"
grep -q "^grain" "$work/params" || fail "--list-params lacks grain"

# An LV2 render loads the bundle it names, past the stale copy, and prints no error.
if [ -n "$lv2_bundle" ]; then
  "$render" --tail 0 --plugin "$lv2_bundle" "$work/in.wav" "$work/lv2-named.wav" > "$work/log" 2>&1 \
    || fail "render through the named LV2 bundle failed: $(cat "$work/log")"
  grep -qi "error" "$work/log" && fail "a good LV2 render printed an error: $(cat "$work/log")"
fi

# The LV2 build of the same code sounds the same as the VST3, a program and an override included.
if [ -n "$lv2_bundle" ]; then
  "$render" --tail 0 --program "Frozen Sky" --set harmony=1 --plugin "$lv2_bundle" "$work/in.wav" "$work/lv2.wav" > /dev/null 2>&1 \
    || fail "render through the LV2 failed"
  "$render" --tail 0 --program "Frozen Sky" --set harmony=1 "$work/in.wav" "$work/vst3.wav" > /dev/null 2>&1 \
    || fail "render through the VST3 failed"
  cmp -s "$work/lv2.wav" "$work/vst3.wav" || fail "the LV2 and the VST3 render differently"
fi

[ "$failures" -eq 0 ] && echo "all render checks passed"
exit "$failures"
