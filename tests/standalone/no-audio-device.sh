#!/usr/bin/env bash
# Starts the standalone app on a machine without a usable audio device: with a
# (virtual) display it must keep running and say why there is no sound; without
# a display it must say so and quit with status 1. Neither may crash.
set -uo pipefail
app=$1
skip=77
command -v xvfb-run > /dev/null || { echo "SKIP: xvfb-run is not installed"; exit $skip; }
command -v xwininfo > /dev/null || { echo "SKIP: xwininfo (x11-utils) is not installed"; exit $skip; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Settings go to a fresh home, and ALSA gets a configuration with no devices,
# so a sound card on the test machine does not change the outcome.
export HOME="$work/home"
mkdir -p "$HOME"
: > "$work/asound.conf"
export ALSA_CONFIG_PATH="$work/asound.conf"

xvfb-run -a timeout -s TERM 8 "$app" > "$work/with-display.log" 2>&1
status=$?
[ "$status" -eq 124 ] || fail "with a display the app ended with status $status instead of running on: $(cat "$work/with-display.log")"
grep -q "could not open an audio device" "$work/with-display.log" \
  || fail "with a display, no message about the missing device: $(cat "$work/with-display.log")"

# With no input device nothing can feed back, so the framework's banner "Audio input is
# muted to avoid feedback loop" stays hidden: the window holds its title bar and the
# 706-pixel editor, not the 30-pixel banner above it.
xvfb-run -a bash -c '"$0" > /dev/null 2>&1 & app=$!; sleep 5; xwininfo -root -tree; kill "$app"; wait "$app"' "$app" \
  > "$work/windows.txt" 2>&1
height=$(grep -m1 '"Vorlune":' "$work/windows.txt" | grep -o '[0-9]\+x[0-9]\+[+-]' | head -n1 | tr -d '+-' | cut -dx -f2)
if [ -z "$height" ]; then
  fail "no Vorlune window found: $(cat "$work/windows.txt")"
elif [ "$height" -lt 706 ] || [ "$height" -ge $((706 + 30)) ]; then
  fail "the window is $height pixels high: the muted-input banner shows without an input device"
fi
# The editor says it inside the window; no box of its own pops up over it.
grep -q '"No audio device"' "$work/windows.txt" && fail "a modal box says there is no audio device"

env -u DISPLAY -u WAYLAND_DISPLAY timeout -s TERM 20 "$app" > "$work/headless.log" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "without a display the app ended with status $status instead of 1: $(cat "$work/headless.log")"
grep -q "found no display and no audio device" "$work/headless.log" \
  || fail "without a display, no message: $(cat "$work/headless.log")"

[ "$failures" -eq 0 ] && echo "standalone app fails soft without an audio device"
exit $(( failures > 0 ))
