#!/usr/bin/env bash
# Starts the standalone app with a damaged settings file: it must neither crash nor hang,
# start with its defaults, say so once, and keep the damaged file aside under a free name
# (never over an earlier one).
# Runs on a display of its own: run-with-own-display.sh damaged-settings.sh APP
set -uo pipefail
app=$1
skip=77
source "$(dirname "$0")/app-on-display.sh"
command -v xwininfo > /dev/null || { echo "SKIP: xwininfo (x11-utils) is not installed"; exit $skip; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

export HOME="$work/home"
settings="$HOME/.config/Vorlune.settings"
: > "$work/asound.conf"
export ALSA_CONFIG_PATH="$work/asound.conf"

# name, then the damaged content on stdin; an earlier .bad, when given, must survive.
start_with() {
  local name=$1 earlier=${2:-} expected_aside="$settings.bad"
  rm -rf "$HOME"
  mkdir -p "$HOME/.config"
  cat > "$settings"
  if [ -n "$earlier" ]; then
    echo "$earlier" > "$settings.bad"
    expected_aside="$settings.bad1"
  fi
  local damaged
  damaged=$(sha256sum < "$settings")
  start_app "$work/log"
  wait_until_shown "$work/log" "could not read its settings"
  local shown=$?
  stop_app || fail "$name: the app ended with status $app_status: $(head -c 600 "$work/log")"
  [ "$shown" -eq 0 ] || fail "$name: the app did not start with its defaults and say so: $(head -c 600 "$work/log")"
  [ "$(grep -c "could not read its settings" "$work/log")" -eq 1 ] || fail "$name: not said once: $(head -c 600 "$work/log")"
  [ -f "$expected_aside" ] && [ "$(sha256sum < "$expected_aside")" = "$damaged" ] \
    || fail "$name: the damaged file is not kept as $(basename "$expected_aside")"
  [ -z "$earlier" ] || [ "$(cat "$settings.bad")" = "$earlier" ] || fail "$name: the earlier .bad file was overwritten"
}

printf '<a>%.0s' $(seq 100000) | start_with "settings nested 100,000 deep" "an earlier damaged file"
printf '<?x y?>text' | start_with "a processing instruction followed by text"
printf '<?xml version="1.0"?>\n<PROPERTIES><VALUE name="audioSetup" val="%s"/></PROPERTIES>\n' \
  "$(printf '&lt;a&gt;%.0s' $(seq 1000))" | start_with "audio settings nested 1,000 deep"

[ "$failures" -eq 0 ] && echo "the standalone app starts with its defaults beside damaged settings"
exit $(( failures > 0 ))
