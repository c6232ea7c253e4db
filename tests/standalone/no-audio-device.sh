#!/usr/bin/env bash
# Starts the standalone app on a machine without a usable audio device: with a
# (virtual) display it must keep running and say why there is no sound; without
# a display it must say so and quit with status 1. Neither may crash.
set -uo pipefail
app=$1
skip=77
command -v xvfb-run > /dev/null || { echo "SKIP: xvfb-run is not installed"; exit $skip; }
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

env -u DISPLAY -u WAYLAND_DISPLAY timeout -s TERM 20 "$app" > "$work/headless.log" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "without a display the app ended with status $status instead of 1: $(cat "$work/headless.log")"
grep -q "found no display and no audio device" "$work/headless.log" \
  || fail "without a display, no message: $(cat "$work/headless.log")"

[ "$failures" -eq 0 ] && echo "standalone app fails soft without an audio device"
exit $(( failures > 0 ))
