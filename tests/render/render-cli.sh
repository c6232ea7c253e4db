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

# The demo input tool takes no option but --help, and writes no file named like one.
mkdir "$work/demo-cwd"
for row in "--help|0|usage: vorlune-demo-input" "--nope out.wav|1|unknown option --nope" "out.wav --nope|1|unknown option --nope" "|1|usage:"; do
  IFS='|' read -r arguments status pattern <<< "$row"
  # shellcheck disable=SC2086 # the arguments are meant to split into words
  (cd "$work/demo-cwd" && "$demo_input" $arguments) > "$work/log" 2>&1
  actual=$?
  [ "$actual" -eq "$status" ] && grep -q -- "$pattern" "$work/log" \
    || fail "vorlune-demo-input $arguments: status $actual and '$(cat "$work/log")', not $status and '$pattern'"
  [ -z "$(ls -A "$work/demo-cwd")" ] || fail "vorlune-demo-input $arguments wrote $(ls -A "$work/demo-cwd")"
done

# A good render: a WAV of input length plus the tail.
if "$render" --tail 1 --set smear=1 --set harmony=3 "$work/in.wav" "$work/out.wav" > "$work/log" 2>&1; then
  size=$(stat -c %s "$work/out.wav")
  # 3 s of 24-bit stereo at 48 kHz is 864000 bytes plus the header.
  [ "$size" -gt 864000 ] && [ "$size" -lt 870000 ] || fail "unexpected output size $size"
else
  fail "good render failed: $(cat "$work/log")"
fi

# A mono input renders to a mono output of the same length. The demo input's samples, read
# as one channel, make a 4 s mono file.
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }
wav_channels() {
  local fmt_at
  fmt_at=$(grep -obUa 'fmt ' "$1" | head -n 1 | cut -d: -f1)
  [ -n "$fmt_at" ] && od -An -tu2 -j $((fmt_at + 10)) -N2 "$1" | tr -d ' '
}
mono_bytes=$(($(stat -c %s "$work/in.wav") - 44))
{
  printf "RIFF$(le32 $((36 + mono_bytes)))WAVEfmt $(le32 16)\\x01\\x00\\x01\\x00$(le32 48000)$(le32 96000)\\x02\\x00\\x10\\x00data$(le32 "$mono_bytes")"
  tail -c +45 "$work/in.wav"
} > "$work/mono.wav"
[ "$(wav_channels "$work/mono.wav")" = 1 ] || fail "the mono test input is not mono"
if "$render" --tail 0 "$work/mono.wav" "$work/mono-out.wav" > "$work/log" 2>&1; then
  [ "$(wav_channels "$work/mono-out.wav")" = 1 ] || fail "a mono input gave $(wav_channels "$work/mono-out.wav") output channels"
  # 4 s of 24-bit mono at 48 kHz is 576000 bytes plus the header.
  size=$(stat -c %s "$work/mono-out.wav")
  [ "$size" -gt 576000 ] && [ "$size" -lt 580000 ] || fail "unexpected mono output size $size"
else
  fail "mono render failed: $(cat "$work/log")"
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
expect_error "missing input" "does not exist" "$render" "$work/none.wav" "$work/bad.wav"
expect_error "unreadable input" "cannot read audio" "$render" "$work/text.wav" "$work/bad.wav"
expect_error "unknown parameter" "unknown parameter 'nope'" "$render" --set nope=1 "$work/in.wav" "$work/bad.wav"
expect_error "value not a number" "not a number" "$render" --set grain=abc "$work/in.wav" "$work/bad.wav"
expect_error "value not finite" "not a number" "$render" --set grain=nan "$work/in.wav" "$work/bad.wav"
expect_error "unwritable output" "cannot write output" "$render" "$work/in.wav" "$work/no/such/dir/bad.wav"
expect_error "bad block size" "--block" "$render" --block 0 "$work/in.wav" "$work/bad.wav"
expect_error "unknown program" "no factory program" "$render" --program "No Such" "$work/in.wav" "$work/bad.wav"
expect_error "missing state file" "state file .*none.bin does not exist" "$render" --state "$work/none.bin" "$work/in.wav" "$work/bad.wav"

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
for scale_and_size in 1.5:1350x1059 3:2700x2118; do
  scale=${scale_and_size%%:*}
  "$render" --snapshot "$work/editor-$scale.png" --scale "$scale" > /dev/null 2>&1 || fail "$scale x snapshot failed"
  [ "$(png_size "$work/editor-$scale.png")" = "${scale_and_size#*:}" ] || fail "$scale x snapshot is $(png_size "$work/editor-$scale.png")"
done
expect_error "snapshot scale between steps" "--scale needs a number from 1 to 4 in steps of 0.5" "$render" --snapshot "$work/bad.png" --scale 1.3
expect_error "snapshot scale too big" "--scale needs a number from 1 to 4 in steps of 0.5" "$render" --snapshot "$work/bad.png" --scale 9
expect_error "scale without snapshot" "--scale needs --snapshot" "$render" --scale 2 "$work/in.wav" "$work/bad.wav"
expect_error "snapshot with audio files" "takes no input" "$render" --snapshot "$work/bad.png" "$work/in.wav" "$work/bad.wav"
expect_error "snapshot unknown parameter" "unknown parameter 'nope'" "$render" --snapshot "$work/bad.png" --set nope=1
expect_error "snapshot unknown program" "no factory program" "$render" --snapshot "$work/bad.png" --program "No Such"
expect_error "snapshot unwritable" "cannot write snapshot" "$render" --snapshot "$work/no/such/dir/bad.png"

"$render" --list-params > "$work/params" 2>&1 || fail "--list-params failed"
[ "$(wc -l < "$work/params")" -eq 41 ] || fail "--list-params did not list 41 parameters"
grep -q "^grain" "$work/params" || fail "--list-params lacks grain"

# Freeze on from the first sample holds silence, and says so in one line; switched on
# later it holds the input. (This program's long grains reach the input after about 2 s.)
"$render" --tail 0 --program "Frozen Sky" "$work/in.wav" "$work/frozen.wav" > "$work/out" 2> "$work/err" || fail "frozen render failed"
grep -q "peak silence" "$work/out" || fail "freeze from the first sample is not silent: $(cat "$work/out")"
[ "$(grep -c "freeze is on from the first sample" "$work/err")" -eq 1 ] || fail "no line about freeze from the start: $(cat "$work/err")"
"$render" --tail 2 --program "Frozen Sky" --set freeze=off --at 3 freeze=on "$work/in.wav" "$work/frozen.wav" > "$work/out" 2> "$work/err" \
  || fail "render freezing later failed"
grep -q "peak silence" "$work/out" && fail "freeze switched on later is silent"
[ -s "$work/err" ] && fail "freeze switched on later still warns: $(cat "$work/err")"

# A change lands on its own sample, round(T x rate), also inside a block: a render with it
# first differs from one without it there. Neither sample is on a boundary of 512-sample
# blocks, and the second time rounds up.
"$render" --tail 0 --float --block 512 "$work/in.wav" "$work/at-none.wav" > /dev/null 2>&1 || fail "float render failed"
data_at=$(grep -obUa 'data' "$work/at-none.wav" | head -n 1 | cut -d: -f1)
for row in "0.3|14400" "0.30001146|14401"; do
  IFS='|' read -r seconds sample <<< "$row"
  "$render" --tail 0 --float --block 512 --at "$seconds" output=-24 "$work/in.wav" "$work/at.wav" > /dev/null 2>&1 || fail "--at render failed"
  byte=$(LC_ALL=C cmp "$work/at-none.wav" "$work/at.wav" | sed -n 's/.*differ: [a-z]* \([0-9]*\),.*/\1/p')
  # Stereo frames of two 4-byte floats after the data chunk's 8-byte header.
  first=$(( (${byte:-1} - 1 - data_at - 8) / 8 ))
  [ -n "$byte" ] && [ "$first" -eq "$sample" ] || fail "--at $seconds first changes frame ${byte:+$first}, not $sample"
done

# 24-bit output that clips says so once and suggests --float; a full-scale square wave,
# passed dry and 6 dB up, clips. Float output keeps the peaks and says nothing.
{ printf 'RIFF\x24\xbb\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00\x80\xbb\x00\x00\x00\xee\x02\x00\x04\x00\x10\x00data\x00\xbb\x00\x00'
  for _ in $(seq 120); do printf '\xff\x7f\xff\x7f%.0s' $(seq 50); printf '\x01\x80\x01\x80%.0s' $(seq 50); done; } > "$work/loud-in.wav"
"$render" --tail 0 --set output=6 --set smear=0 "$work/loud-in.wav" "$work/loud.wav" > "$work/out" 2> "$work/err" || fail "loud render failed"
[ "$(grep -c "is clipped in the 24-bit file; --float keeps the peaks" "$work/err")" -eq 1 ] || fail "clipping not reported: $(cat "$work/out" "$work/err")"
grep -q "peak +" "$work/out" || fail "the peak above full scale is not printed: $(cat "$work/out")"
"$render" --tail 0 --float --set output=6 --set smear=0 "$work/loud-in.wav" "$work/loud.wav" > "$work/out" 2> "$work/err" || fail "loud float render failed"
[ -s "$work/err" ] && fail "a float render that keeps its peaks still warns: $(cat "$work/err")"

# An LV2 render loads the bundle it names, past the stale copy, and prints no error.
if [ -n "$lv2_bundle" ]; then
  "$render" --tail 0 --plugin "$lv2_bundle" "$work/in.wav" "$work/lv2-named.wav" > "$work/log" 2>&1 \
    || fail "render through the named LV2 bundle failed: $(cat "$work/log")"
  grep -qi "error" "$work/log" && fail "a good LV2 render printed an error: $(cat "$work/log")"
fi

# The LV2 build of the same code sounds the same as the VST3, a program, an override and a
# change over time included, and both carry sound.
if [ -n "$lv2_bundle" ]; then
  for format in lv2 vst3; do
    plugin=()
    [ "$format" = lv2 ] && plugin=(--plugin "$lv2_bundle")
    "$render" "${plugin[@]}" --tail 2 --program "Frozen Sky" --set freeze=off --set harmony=octaves --at 3 freeze=on \
      "$work/in.wav" "$work/$format.wav" > "$work/$format.out" 2>&1 || fail "render through the $format failed: $(cat "$work/$format.out")"
    grep -q "peak silence" "$work/$format.out" && fail "the $format render is silent"
  done
  cmp -s "$work/lv2.wav" "$work/vst3.wav" || fail "the LV2 and the VST3 render differently"

  # A state saved through the LV2 is refused by the VST3 with a reason.
  "$render" --plugin "$lv2_bundle" --tail 0 --set grain=300 --save-state "$work/lv2.state" "$work/in.wav" "$work/lv2-saved.wav" > /dev/null 2>&1 \
    || fail "saving a state through the LV2 failed"
  expect_error "LV2 state into the VST3" "holds an LV2 state" "$render" --state "$work/lv2.state" "$work/in.wav" "$work/bad.wav"
fi

[ "$failures" -eq 0 ] && echo "all render checks passed"
exit "$failures"
