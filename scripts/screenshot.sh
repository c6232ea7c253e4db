#!/usr/bin/env bash
# Redraws the README's pictures: the editor as the render tool's snapshot draws it
# (default settings, 1x), and the program menu as the standalone app shows it, opened with
# the mouse and the keyboard in a virtual display of its own and taken from the screen.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/install-missing.sh"
install_missing xvfb xdotool imagemagick
"$root/scripts/build.sh" --target vorlune-render Vorlune_Standalone
mkdir -p "$root/docs"
render="$root/build/vorlune-render"
app="$root/build/Vorlune_artefacts/Release/Standalone/Vorlune"
"$render" --snapshot "$root/docs/vorlune.png"

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [ -z "$app_pid" ] || kill "$app_pid" 2> /dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2> /dev/null || true
  wait 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A few example presets, in a folder of their own, and a home of its own: the user's
# presets, zoom and app settings stay out of the picture and untouched.
presets="$work/presets"
export VORLUNE_PRESET_FOLDER="$presets" HOME="$work/home"
mkdir -p "$presets/Pads" "$presets/Drums" "$HOME"
save() { "$render" --snapshot "$work/scratch.png" "$@" > /dev/null; }
save --program Heaven --set pitch=7 --save-preset "$presets/Pads/Glass Choir.vorlune"
save --program Drizzle --set grain=60 --save-preset "$presets/Pads/Warm Rain.vorlune"
save --program "Broken Robot" --save-preset "$presets/Drums/Bit Shed.vorlune"
save --program Cumulus --set smear=0.8 --save-preset "$presets/My Pad.vorlune"
save --program "Slow Motion" --save-preset "$presets/night drive.vorlune"

# The app's audio goes to ALSA's null device, so it starts as on a machine with sound,
# and its input is not muted, so no banner about feedback covers the top of the window.
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' > "$work/asound.conf"
export ALSA_CONFIG_PATH="$work/asound.conf"
mkdir -p "$HOME/.config"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="shouldMuteInput" val="0"/>\n</PROPERTIES>\n' \
  > "$HOME/.config/Vorlune.settings"

# A display of its own, on a number the server picks free; no key repeats.
Xvfb -displayfd 3 -screen 0 1024x800x24 -nolisten tcp -ardelay 60000 3> "$work/display" 2> "$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "error: Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"

"$app" > "$work/app.log" 2>&1 &
app_pid=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Vorlune$' | head -n 1)
[ -n "$window" ] || { echo "error: the app's window did not show: $(cat "$work/app.log")" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$window")"
# The editor fills the window below its title bar.
editor_x=$X
editor_y=$((Y + HEIGHT - 706))

at() { echo $((editor_x + $1)) $((editor_y + $2)); }
# How many pixels of a colour the area of the editor where the menu opens shows.
pixels_of() {
  import -window root -depth 8 -crop "600x480+$((editor_x + 296))+$((editor_y + 62))" +repage -format %c histogram:info:- \
    | awk -v colour="$1" 'tolower($0) ~ colour { sum += $1 } END { print sum + 0 }'
}
# Whether the area shows more (or fewer) than a number of pixels of a colour within a
# number of tenths of a second.
shows() {
  for _ in $(seq "$4"); do
    local count
    count=$(pixels_of "$1")
    if { [ "$2" = more ] && [ "$count" -gt "$3" ]; } || { [ "$2" = fewer ] && [ "$count" -lt "$3" ]; }; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}
wait_for() {
  shows "$@" 300 || { echo "error: the menu's area never showed $2 than $3 pixels of $1" >&2; exit 1; }
}
menu_colour='#100e30'
highlight_colour='#3b2a78'
# A click before the app takes the mouse is lost, so it is repeated until the menu shows.
open_menu() {
  for _ in $(seq 10); do
    xdotool mousemove $(at 537 45) click 1
    shows "$menu_colour" more 100000 50 && return 0
  done
  echo "error: the program menu does not open" >&2
  exit 1
}

# Load "My Pad": the 40 programs, the two categories, then the preset.
open_menu
xdotool key --delay 50 $(printf 'Down %.0s' $(seq 43)) Return
wait_for "$menu_colour" fewer 1000
# Turn SMEAR down a little, so the box shows the edit and the menu its undo.
xdotool mousemove $(at 86 178) mousedown 1
for step in $(seq 1 8); do xdotool mousemove $(at 86 $((178 + 3 * step))); done
xdotool mouseup 1
# Open the menu again and walk up from its end to "Undo Smear" (Redo is disabled).
open_menu
xdotool key --delay 50 Up Up Up Up
wait_for "$highlight_colour" more 1000
# The keys are all taken once two looks at the menu agree.
previous=
for _ in $(seq 100); do
  current=$(import -window root -crop "600x480+$((editor_x + 296))+$((editor_y + 62))" +repage -format %# info:)
  [ "$current" = "$previous" ] && break
  previous=$current
  sleep 0.2
done
import -window "$window" "$root/docs/program-menu.png"
echo "wrote $root/docs/vorlune.png and $root/docs/program-menu.png"
