#!/usr/bin/env bash
# vorlune-render against hostile files and arguments, one table row each: the exit status
# expected, a fragment of its message, and afterwards every input untouched (by hash, mode
# and kind) and nothing left in the output folder but the output a good row writes.
# Special files are made here, in the test's own folder: FIFOs always, device nodes and a
# full disk only inside a private mount namespace (skipped with a message where the
# machine does not allow one).
set -uo pipefail
render=$1
demo_input=$2
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2> /dev/null; rm -rf "$work"' EXIT
in="$work/in"
out="$work/out"
mkdir -p "$in" "$out"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# --- Inputs -----------------------------------------------------------------------------
"$demo_input" "$in/good.wav" 1 > /dev/null || { echo "cannot make the demo input"; exit 1; }
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
be32() { printf "\\x$(printf %02x $((($1 >> 24) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $(($1 & 255)))"; }
# The demo input with its sample rate (bytes 24 to 27) replaced.
with_rate() { cp "$in/good.wav" "$2"; le32 "$1" | dd of="$2" bs=1 seek=24 conv=notrunc status=none; }
with_rate 1 "$in/rate-1hz.wav"
with_rate 2147483648 "$in/rate-2g.wav"
with_rate 1000000000 "$in/rate-1ghz.wav"
with_rate 50000000 "$in/rate-50mhz.wav"
# A PCM WAV with a metadata chunk claiming 0xFFFFFFF0 bytes before its samples.
fmt_chunk() { printf 'fmt '; le32 16; printf '\x01\x00\x02\x00'; le32 48000; le32 192000; printf '\x04\x00\x10\x00'; }
for chunk in bext smpl 'cue ' inst; do
  { printf 'RIFF'; le32 4036; printf 'WAVE'; fmt_chunk; printf '%s' "$chunk"; le32 4294967280; head -c 4000 /dev/urandom; } \
    > "$in/claim-${chunk// /}.wav"
done
# 64-bit float, mono, 0.1 s at 48 kHz of a constant 0.25.
{ printf 'RIFF'; le32 $((36 + 38400)); printf 'WAVEfmt '; le32 16; printf '\x03\x00\x01\x00'; le32 48000; le32 384000
  printf '\x08\x00\x40\x00data'; le32 38400; printf '\x00\x00\x00\x00\x00\x00\xd0\x3f%.0s' $(seq 4800); } > "$in/double.wav"
# AIFF-C with little-endian 16-bit samples ("sowt"), as sox names it by default; 0.1 s mono.
{ printf 'FORM'; be32 $((4 + 12 + 32 + 16 + 9600)); printf 'AIFCFVER'; be32 4; be32 2726318400
  printf 'COMM'; be32 24; printf '\x00\x01'; be32 4800; printf '\x00\x10\x40\x0e\xbb\x80\x00\x00\x00\x00\x00\x00sowt\x00\x00'
  printf 'SSND'; be32 $((8 + 9600)); be32 0; be32 0; head -c 9600 /dev/urandom; } > "$in/sox.aifc"
cp "$in/sox.aifc" "$in/aifc-named.wav"
# An AIFF whose common chunk claims 2^31 frames and holds 0.1 s.
{ printf 'FORM'; be32 $((4 + 26 + 16 + 9600)); printf 'AIFFCOMM'; be32 18; printf '\x00\x01'; be32 2147483648
  printf '\x00\x10\x40\x0e\xbb\x80\x00\x00\x00\x00\x00\x00'; printf 'SSND'; be32 $((8 + 9600)); be32 0; be32 0
  head -c 9600 /dev/urandom; } > "$in/aiff-2g-frames.aiff"
# A FLAC stream header claiming 6.5 s at 48 kHz, and no frames.
{ printf 'fLaC\x80'; printf '\x00\x00\x22\x10\x00\x10\x00\x00\x00\x00\x00\x00\x00\x0b\xb8\x02\xf0\x00\x04\xc2\xc0'
  head -c 16 /dev/zero; } > "$in/no-frames.flac"
echo "not audio" > "$in/text.wav"
mkdir "$in/folder.wav"
mkfifo "$in/fifo.wav"
ln "$in/good.wav" "$in/hardlink.wav"
ln -s good.wav "$in/symlink.wav"
cp "$in/good.wav" "$in/readonly.wav"
chmod 444 "$in/readonly.wav"

# States: a real one, then damaged and hostile ones.
"$render" --tail 0 --set grain=123 --save-state "$in/good.state" "$in/good.wav" "$out/x.wav" > /dev/null 2>&1 \
  || fail "cannot save a state for the state rows"
rm -f "$out/x.wav"
state_blob() { printf 'VC2!'; le32 $(($(stat -c %s "$1") + 1)); cat "$1"; printf '\x00'; }
printf '<a>%.0s' $(seq 100000) > "$work/deep.xml"
state_blob "$work/deep.xml" > "$in/deep.state"
printf '<?x y?>text' > "$work/pi.xml"
state_blob "$work/pi.xml" > "$in/pi.state"
printf '<Qel><PARAM id="grain" value="300"/></Qel>' > "$work/own.xml"
state_blob "$work/own.xml" > "$in/own-blob.state"
head -c 100 "$in/good.state" > "$in/truncated.state"
head -c 3000 /dev/urandom > "$in/garbage.state"
: > "$in/empty.state"
printf '@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n<> lv2:appliesTo <urn:qel:vorlune> .\n' > "$in/lv2.state"
mkfifo "$in/fifo.state"
# Automation files.
printf '# a comment\n0.2 grain=300\n0.5 harmony=fifths\n' > "$in/good.automation"
printf '0.2 grain=300\n0.5 harmony=7\n' > "$in/bad-value.automation"
printf 'soon grain=300\n' > "$in/bad-time.automation"
mkfifo "$in/fifo.automation"

inputs_fingerprint() { (cd "$in" && find . -printf '%p %y %m %l\n' | sort && find . -type f -exec sha256sum {} + | sort); }
before=$(inputs_fingerprint)

# --- The table ---------------------------------------------------------------------------
# row NAME STATUS FRAGMENT [OUTPUT-LEFT] -- ARGS...: OUTPUT-LEFT names the one file a good
# row leaves in the output folder.
row() {
  local name=$1 status=$2 fragment=$3 left=""
  shift 3
  if [ "$1" != "--" ]; then left=$1; shift; fi
  shift
  timeout -s KILL 120 "$render" "$@" > "$work/log" 2>&1
  local got=$?
  [ "$got" -eq "$status" ] || fail "$name: exit status $got, not $status: $(head -c 400 "$work/log")"
  grep -q -- "$fragment" "$work/log" || fail "$name: output lacks '$fragment': $(head -c 400 "$work/log")"
  [ "$status" -eq 0 ] || [ "$(grep -c 'vorlune-render:' "$work/log")" -le 1 ] || fail "$name: more than one message line"
  local found
  found=$(cd "$out" && find . -mindepth 1 | sort | tr '\n' ' ')
  [ "$found" = "${left:+./$left }" ] || fail "$name: the output folder holds '$found', not '${left:+./$left }'"
  [ "$(inputs_fingerprint)" = "$before" ] || fail "$name: an input changed"
  find "$out" -mindepth 1 -delete
}

o="$out/o.wav"
row "missing input" 1 "does not exist" -- "$in/none.wav" "$o"
row "input is a folder" 1 "is a folder" -- "$in/folder.wav" "$o"
row "input is a FIFO" 1 "is not a regular file" -- "$in/fifo.wav" "$o"
row "text named .wav" 1 "cannot read audio" -- "$in/text.wav" "$o"
row "output is the input" 1 "is the same file as the input" -- "$in/good.wav" "$in/good.wav"
row "output is the input through dots" 1 "is the same file as the input" -- "$in/good.wav" "$in/../in/./good.wav"
row "output is a hard link of the input" 1 "is the same file as the input" -- "$in/good.wav" "$in/hardlink.wav"
row "output is a symbolic link to the input" 1 "is the same file as the input" -- "$in/good.wav" "$in/symlink.wav"
row "saved state over the input" 1 "is the same file as the input" -- --save-state "$in/good.wav" "$in/good.wav" "$o"
row "saved state over the state read" 1 "is the same file as the input" -- --state "$in/good.state" --save-state "$in/good.state" "$in/good.wav" "$o"
row "output is read-only" 1 "cannot be written" -- "$in/good.wav" "$in/readonly.wav"
row "output is a folder" 1 "is a folder" -- "$in/good.wav" "$in/folder.wav"
row "output ends in a slash" 1 "names a folder" -- "$in/good.wav" "$out/new/"
row "output is a FIFO" 1 "is not a regular file" -- "$in/good.wav" "$in/fifo.wav"
row "output folder missing" 1 "cannot write output" -- "$in/good.wav" "$out/no/such/o.wav"
row "sample rate 1 Hz" 1 "a sample rate of 1 Hz is outside the 8000 to 768000 Hz" -- "$in/rate-1hz.wav" "$o"
row "sample rate 2^31 Hz" 1 "is outside the 8000 to 768000 Hz" -- "$in/rate-2g.wav" "$o"
row "sample rate 1 GHz" 1 "is outside the 8000 to 768000 Hz" -- "$in/rate-1ghz.wav" "$o"
row "sample rate 50 MHz" 1 "is outside the 8000 to 768000 Hz" -- "$in/rate-50mhz.wav" "$o"
for chunk in bext smpl cue inst; do
  row "'$chunk' chunk claiming 4 GB" 1 "its '$chunk' chunk claims 4294967280 bytes" -- "$in/claim-$chunk.wav" "$o"
done
row "FLAC header without frames" 1 "no audio in" -- "$in/no-frames.flac" "$o"
row "64-bit float WAV" 0 "wrote" o.wav -- --tail 0 "$in/double.wav" "$o"
row "AIFF-C named .aifc" 0 "wrote" o.wav -- --tail 0 "$in/sox.aifc" "$o"
row "AIFF-C named .wav" 0 "wrote" o.wav -- --tail 0 "$in/aifc-named.wav" "$o"
row "AIFF claiming 2^31 frames" 0 "(0.10 s," o.wav -- --tail 0 "$in/aiff-2g-frames.aiff" "$o"
row "--block 1e308" 1 "--block needs a whole number from 1 to 65536, not '1e308'" -- --block 1e308 "$in/good.wav" "$o"
row "--block 2^31" 1 "--block needs a whole number" -- --block 2147483648 "$in/good.wav" "$o"
row "--block 0.5" 1 "--block needs a whole number" -- --block 0.5 "$in/good.wav" "$o"
row "--tail 1e308" 1 "--tail needs a number from 0 to 3600" -- --tail 1e308 "$in/good.wav" "$o"
row "--tempo 0" 1 "--tempo needs a number from 1 to 999" -- --tempo 0 "$in/good.wav" "$o"
row "--tempo nan" 1 "--tempo needs a number" -- --tempo nan "$in/good.wav" "$o"
row "--set smear=5" 1 "smear takes 0 to 1, not 5" -- --set smear=5 "$in/good.wav" "$o"
row "--set grain=100000" 1 "grain takes 20 to 500 ms, not 100000" -- --set grain=100000 "$in/good.wav" "$o"
row "--set harmony=4" 1 "harmony takes Off, Octaves, Fifths or Shimmer (or 0 to 3), not '4'" -- --set harmony=4 "$in/good.wav" "$o"
row "--set freeze=0.5" 1 "freeze takes Off or On (or 0 or 1), not '0.5'" -- --set freeze=0.5 "$in/good.wav" "$o"
row "--set chorus=IV" 1 "chorus takes Off, I, II or I+II" -- --set chorus=IV "$in/good.wav" "$o"
row "--set grain=abc" 1 "is not a number: 'abc'" -- --set grain=abc "$in/good.wav" "$o"
row "--set nope=1" 1 "unknown parameter 'nope'" -- --set nope=1 "$in/good.wav" "$o"
row "item names in any case" 0 "wrote" o.wav -- --tail 0 --set bypassCrush=off --set chorus=ii --set harmony=FIFTHS \
  --set "tapeBeats=1 bar" --set freeze=Off "$in/good.wav" "$o"
row "--at past the end" 1 "--at 9 lies past the end of the render (1.00 s)" -- --tail 0 --at 9 grain=30 "$in/good.wav" "$o"
row "--at a negative time" 1 "--at needs a number from 0" -- --at -1 grain=30 "$in/good.wav" "$o"
row "--at an unknown program" 1 "no factory program 'Nowhere'" -- --at 0.5 program=Nowhere "$in/good.wav" "$o"
row "automation" 0 "wrote" o.wav -- --tail 0 --automation "$in/good.automation" "$in/good.wav" "$o"
row "automation value out of range" 1 "bad-value.automation:2: harmony takes" -- --automation "$in/bad-value.automation" "$in/good.wav" "$o"
row "automation time not a number" 1 "bad-time.automation:1: expected SECONDS ID=VALUE" -- --automation "$in/bad-time.automation" "$in/good.wav" "$o"
row "automation file is a FIFO" 1 "is not a regular file" -- --automation "$in/fifo.automation" "$in/good.wav" "$o"
row "state nested 100,000 deep" 1 "deep.state is nested too deeply" -- --state "$in/deep.state" "$in/good.wav" "$o"
row "state with a processing instruction" 1 "pi.state" -- --state "$in/pi.state" "$in/good.wav" "$o"
row "state truncated" 1 "truncated.state is truncated" -- --state "$in/truncated.state" "$in/good.wav" "$o"
row "state of garbage" 1 "garbage.state is not a saved Vorlune state" -- --state "$in/garbage.state" "$in/good.wav" "$o"
row "state empty" 1 "empty.state is empty" -- --state "$in/empty.state" "$in/good.wav" "$o"
row "state of the LV2 into the VST3" 1 "holds an LV2 state" -- --state "$in/lv2.state" "$in/good.wav" "$o"
row "plug-in's own blob as a state" 1 "holds the plug-in's own state" -- --state "$in/own-blob.state" "$in/good.wav" "$o"
row "state is a FIFO" 1 "fifo.state is not a regular file" -- --state "$in/fifo.state" "$in/good.wav" "$o"
row "state is a folder" 1 "is a folder" -- --state "$in/folder.wav" "$in/good.wav" "$o"
row "a good state" 0 "wrote" o.wav -- --tail 0 --state "$in/good.state" "$in/good.wav" "$o"
long_name=$(printf 'n%.0s' $(seq 246)).wav
row "a 250-character file name" 0 "wrote" "$long_name" -- --tail 0 "$in/good.wav" "$out/$long_name"
row "snapshot into a folder" 1 "cannot write snapshot" -- --snapshot "$in/folder.wav"
row "snapshot over a read-only file" 1 "cannot be written" -- --snapshot "$in/readonly.wav"

# --- Outputs that already exist -------------------------------------------------------------
cp "$in/good.wav" "$out/kept.wav"
chmod 640 "$out/kept.wav"
ln -s kept.wav "$out/link.wav"
"$render" --tail 0 --set grain=40 "$in/good.wav" "$out/link.wav" > /dev/null 2>&1 || fail "render through a symbolic link failed"
[ -L "$out/link.wav" ] || fail "the symbolic link was replaced"
[ "$(stat -c %a "$out/kept.wav")" = 640 ] || fail "the overwritten file's mode changed to $(stat -c %a "$out/kept.wav")"
cmp -s "$out/kept.wav" "$in/good.wav" && fail "nothing was written through the symbolic link"
find "$out" -mindepth 1 -delete

# --- Signals: an interrupted render leaves nothing behind ------------------------------------
for signal in TERM INT; do
  "$render" --tail 3600 "$in/good.wav" "$out/long.wav" > /dev/null 2>&1 &
  pid=$!
  # The signal comes once the render writes, into a file of its own in the output's folder.
  deadline=$((SECONDS + 120))
  until ls -l "/proc/$pid/fd" 2> /dev/null | grep -q -- "-> $out/"; do
    kill -0 "$pid" 2> /dev/null && [ "$SECONDS" -lt "$deadline" ] || { fail "the render to be interrupted never wrote"; break; }
    sleep 0.1
  done
  kill -s "$signal" "$pid"
  wait "$pid"
  [ -z "$(ls -A "$out")" ] || fail "SIG$signal mid-render left $(ls -A "$out")"
  find "$out" -mindepth 1 -delete
done

# --- Device nodes and a full disk, in a private mount namespace ----------------------------
if unshare -m true 2> /dev/null; then
  mkdir "$work/ns"
  unshare -m bash -s "$render" "$in/good.wav" "$work/ns" > "$work/ns.log" 2>&1 <<'EOF'
set -u
render=$1 input=$2 ns=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
mount -t tmpfs -o size=8m tmpfs "$ns" || { echo "SKIP: no tmpfs in the namespace"; exit 0; }
if mknod "$ns/null" c 1 3 && mknod "$ns/zero" c 1 5 && mknod "$ns/full" c 1 7; then
  "$render" --tail 0 --save-state "$ns/zero" "$input" "$ns/null" > "$ns/log" 2>&1 || fail "render into a null device: $(cat "$ns/log")"
  [ -c "$ns/null" ] && [ -c "$ns/zero" ] || fail "a device node was replaced"
  "$render" --tail 0 "$input" "$ns/full" > "$ns/log" 2>&1 && fail "render into a full device exited 0"
  grep -q "No space left" "$ns/log" || fail "render into a full device: $(cat "$ns/log")"
  [ -c "$ns/full" ] || fail "the full device was replaced"
  timeout -s KILL 60 "$render" --state "$ns/zero" "$input" "$ns/o.wav" > "$ns/log" 2>&1
  [ $? -eq 1 ] && grep -q "zero is not a regular file" "$ns/log" || fail "--state of a zero device: $(cat "$ns/log")"
  rm -f "$ns/null" "$ns/zero" "$ns/full" "$ns/log"
else
  echo "SKIP: device nodes cannot be made here"
fi
mkdir "$ns/small"
mount -t tmpfs -o size=256k tmpfs "$ns/small"
"$render" --tail 2 "$input" "$ns/small/o.wav" > "$ns/log" 2>&1 && fail "render onto a full disk exited 0"
grep -q "No space left" "$ns/log" || fail "render onto a full disk: $(cat "$ns/log")"
[ -z "$(ls -A "$ns/small")" ] || fail "the full disk holds $(ls -A "$ns/small")"
# A snapshot is small, so the disk is filled first.
head -c 1m /dev/zero > "$ns/small/filler" 2> /dev/null
"$render" --snapshot "$ns/small/o.png" > "$ns/log" 2>&1 && fail "snapshot onto a full disk exited 0"
grep -q "cannot write snapshot" "$ns/log" || fail "snapshot onto a full disk: $(cat "$ns/log")"
[ "$(ls -A "$ns/small")" = filler ] || fail "the full disk holds $(ls -A "$ns/small")"
exit "$failures"
EOF
  status=$?
  cat "$work/ns.log"
  [ "$status" -eq 0 ] || failures=$((failures + status))
else
  echo "SKIP: no private mount namespace here (unshare -m is not permitted); device and full-disk rows left out"
fi

[ "$failures" -eq 0 ] && echo "all hostile-input rows passed"
exit "$failures"
