#!/usr/bin/env bash
# Starts the standalone app on a machine without a usable audio device: with a
# (virtual) display it must keep running and say why there is no sound; without
# a display it must say so and quit with status 1. Neither may crash.
# Runs on a display of its own: run-with-own-display.sh no-audio-device.sh APP
set -uo pipefail
app=$1
skip=77
source "$(dirname "$0")/app-on-display.sh"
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

log="$work/with-display.log"
start_app "$log"
if wait_until_shown "$log" "could not open an audio device"; then
  # With no input device nothing can feed back, so the framework's banner "Audio input is
  # muted to avoid feedback loop" stays hidden: the window holds its title bar and the
  # 706-pixel editor, not the 30-pixel banner above it.
  height=$(xwininfo -id "$(app_window)" | awk '/Height:/ { print $2 }')
  if [ "$height" -lt 706 ] || [ "$height" -ge $((706 + 30)) ]; then
    fail "the window is $height pixels high: the muted-input banner shows without an input device"
  fi
  # The editor says it inside the window; no box of its own pops up over it.
  xwininfo -root -tree | grep -q '"No audio device"' && fail "a modal box says there is no audio device"
  stop_app || fail "the app ended with status $app_status when asked to quit: $(head -c 600 "$log")"
else
  stop_app
  fail "with a display the app did not run on to say why there is no sound (status $app_status): $(head -c 600 "$log")"
fi

# A display name that opens nothing: an unset one would make the framework try ":0.0".
DISPLAY=no-display-for-this-test timeout -s TERM 120 "$app" > "$work/headless.log" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "without a display the app ended with status $status instead of 1: $(cat "$work/headless.log")"
grep -q "found no display and no audio device" "$work/headless.log" \
  || fail "without a display, no message: $(cat "$work/headless.log")"

[ "$failures" -eq 0 ] && echo "standalone app fails soft without an audio device"
exit $(( failures > 0 ))
