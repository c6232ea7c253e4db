#!/usr/bin/env bash
# The editor in a real host, driven as a user would, under a virtual display of its own
# with a window manager, with real key and mouse events (xdotool, through the X test
# extension). HOST is "jalv" (the built LV2 in Debian's jalv.gtk3 on a dummy JACK server,
# PATH the folder that holds Vorlune.lv2) or "standalone" (PATH the built app, with no
# audio device).
#   editor-in-host.sh HOST presets PATH  save, rename and delete a preset by typing; Ctrl+Z
#   editor-in-host.sh HOST zoom PATH     the host's window follows 200 % and back
# Installs what it needs where it is missing; exits 77 (skipped) where it cannot.
set -uo pipefail
host=$1 scenario=$2 target=$(realpath "$3")
root=$(cd "$(dirname "$0")/../.." && pwd)
skip=77
source "$root/scripts/install-missing.sh"

needed=(xdotool openbox Xvfb xwininfo import)
packages=(xdotool openbox xvfb x11-utils imagemagick)
if [ "$host" = jalv ]; then
  needed+=(jalv.gtk3 jackd)
  packages+=(jalv jackd2)
fi
for tool in "${needed[@]}"; do
  command -v "$tool" > /dev/null && continue
  # jackd2 asks about real-time scheduling while it installs; the default (no) is right here.
  install_missing "${packages[@]}" > /dev/null 2>&1 || true
  command -v "$tool" > /dev/null || { echo "SKIPPED: $tool could not be installed (packages: ${packages[*]})"; exit $skip; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2> /dev/null; wait "${pids[i]}" 2> /dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A home of the test's own: the presets land in its ~/.config/Vorlune/Presets, the zoom in its
# settings, and jalv sees only the built bundle. ALSA gets no devices, so a sound card on the
# machine changes nothing.
export HOME="$work/home"
mkdir -p "$HOME"
unset XDG_CONFIG_HOME VORLUNE_PRESET_FOLDER
export LV2_PATH="$target"
: > "$work/asound.conf"
export ALSA_CONFIG_PATH="$work/asound.conf"
presets="$HOME/.config/Vorlune/Presets"

# Waits up to SECONDS for the command to succeed.
wait_for() {
  local seconds=$1; shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

# A display of its own, without key auto-repeat, on a number well away from those that
# desktops and xvfb-run take (a server refuses a number that is in use).
start_display() {
  local number
  for ((number = 200 + RANDOM % 300, tries = 0; tries < 50; number++, tries++)); do
    [ -e "/tmp/.X$number-lock" ] && continue
    Xvfb ":$number" -screen 0 2400x1800x24 -r -nolisten tcp > "$work/xvfb.log" 2>&1 &
    local server=$!
    if wait_for 30 test -e "/tmp/.X11-unix/X$number" && kill -0 $server 2> /dev/null; then
      pids+=($server)
      export DISPLAY=":$number"
      return 0
    fi
    kill $server 2> /dev/null
  done
  return 1
}
start_display || { echo "FAIL: no virtual display could be started: $(cat "$work/xvfb.log")"; exit 1; }
openbox > "$work/openbox.log" 2>&1 &
pids+=($!)

if [ "$host" = jalv ]; then
  # A server name of its own, so tests running at once do not meet.
  export JACK_DEFAULT_SERVER="vorlune-test-$$-$RANDOM" JACK_NO_AUDIO_RESERVATION=1
  jackd -n "$JACK_DEFAULT_SERVER" -r -d dummy -r 48000 -p 256 > "$work/jack.log" 2>&1 &
  pids+=($!)
  wait_for 30 jack_lsp > /dev/null 2>&1 || { echo "FAIL: the dummy JACK server did not start: $(cat "$work/jack.log")"; exit 1; }
  jalv.gtk3 urn:qel:vorlune > "$work/host.log" 2>&1 &
else
  "$target" > "$work/host.log" 2>&1 &
fi
pids+=($!)

# The host's window, named after the plug-in, with the editor along its bottom (below jalv's
# menu bar, or inside the app's title bar and border).
host_window_at() { host_window=$(xdotool search --onlyvisible --name '^Vorlune$' 2> /dev/null | head -n1); [ -n "$host_window" ]; }
wait_for 60 host_window_at || { echo "FAIL: no window named Vorlune: $(cat "$work/host.log")"; exit 1; }
geometry() { xwininfo -id "$host_window" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
                                                  /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }'; }
# The editor opens at 100 %; what the window has beyond its width is the host's border.
opened_at_100() { local w; w=$(geometry | cut -d' ' -f3); [ "$w" -ge 900 ] && [ "$w" -le 910 ]; }
wait_for 30 opened_at_100 || { echo "FAIL: the host's window is $(geometry), not 900 wide"; exit 1; }
border=$((($(geometry | cut -d' ' -f3) - 900) / 2))
host_width_is() { [ $(($(geometry | cut -d' ' -f3) - 2 * border)) -eq "$1" ]; }
# At the top left, so the program menu opens below its box, away from the pointer.
xdotool windowmove "$host_window" 0 0
at_top_left() { [ "$(geometry | cut -d' ' -f1)" -lt 50 ]; }
wait_for 20 at_top_left || { echo "FAIL: the host's window stays at $(geometry)"; exit 1; }
read -r window_x window_y window_width window_height <<< "$(geometry)"
editor_x=$((window_x + border)) editor_y=$((window_y + window_height - border - 706))

# Points in the editor, in its pixels at 100 %.
click() { xdotool mousemove $((editor_x + $1)) $((editor_y + $2)) click 1; }
program_box=(537 45)
chorus_two=(135 499)
# The menu opens inside the editor, below the box; it is open while its background, a colour
# nothing else in the editor paints, fills most of an area it covers.
menu_colour='srgb(16,14,48)' menu_area="300x200+$((editor_x + 420))+$((editor_y + 120))"
menu_is_open() {
  local pixels
  pixels=$(import -window root -crop "$menu_area" +repage -format %c histogram:info:- 2> /dev/null \
             | awk -v colour="$menu_colour" 'index($0, colour) { print $1 + 0 }')
  [ "${pixels:-0}" -gt 30000 ]
}
menu_is_closed() { ! menu_is_open; }

# Opens the program menu and picks the item `steps` down from its top (the first step
# lands on the first program; headings and disabled items are passed over).
choose() {
  click "${program_box[@]}"
  wait_for 20 menu_is_open || { fail "the program menu did not open"; return 1; }
  for ((i = 0; i < $1; i++)); do xdotool key Down; done
  # Keys must reach the entry by the keyboard focus alone, wherever the pointer is: away
  # from the plug-in, the host's window gets them unless the entry holds the focus.
  xdotool mousemove 2300 1700
  xdotool key Return
  wait_for 20 menu_is_closed || fail "the program menu did not close"
}
# The 40 programs come first, then the presets, then Save, Rename and Delete.
programs=40
save_item() { echo $((programs + $(find "$presets" -name '*.vorlune' 2> /dev/null | wc -l) + 1)); }
preset_file() { echo "$presets/$1.vorlune"; }

if [ "$scenario" = presets ]; then
  choose "$(save_item)"
  xdotool type --delay 30 "Night Pad"
  xdotool key Return
  wait_for 20 test -f "$(preset_file "Night Pad")" || fail "Save Preset: typing a name and Enter saved nothing: $(ls -R "$HOME/.config" 2> /dev/null)"

  # Rename: Ctrl+A selects the offered name, so what is typed replaces it.
  choose $(($(save_item) + 1))
  xdotool key ctrl+a
  xdotool type --delay 30 "Dawn Pad"
  xdotool key Return
  wait_for 20 test -f "$(preset_file "Dawn Pad")" || fail "Rename Preset: no Dawn Pad.vorlune: $(ls "$presets" 2> /dev/null)"
  [ ! -e "$(preset_file "Night Pad")" ] || fail "Rename Preset: Night Pad.vorlune is still there"

  # Delete asks first; Enter answers yes.
  choose $(($(save_item) + 2))
  xdotool key Return
  wait_for 20 test ! -e "$(preset_file "Dawn Pad")" || fail "Delete Preset: Dawn Pad.vorlune is still there"

  # Ctrl+Z takes back a click, as saved presets show.
  click "${chorus_two[@]}"
  choose "$(save_item)"
  xdotool key ctrl+a
  xdotool type --delay 30 "Chorus Two"
  xdotool key Return
  wait_for 20 test -f "$(preset_file "Chorus Two")" || fail "no Chorus Two.vorlune"
  grep -Eq 'id="chorus" value="2(\.0+)?"' "$(preset_file "Chorus Two")" 2> /dev/null \
    || fail "the click on chorus II did not arrive: $(grep -h 'id="chorus"' "$presets"/*)"
  click 300 8
  xdotool key ctrl+z
  choose "$(save_item)"
  xdotool key ctrl+a
  xdotool type --delay 30 "Undone"
  xdotool key Return
  wait_for 20 test -f "$(preset_file "Undone")" || fail "no Undone.vorlune"
  grep -Eq 'id="chorus" value="0(\.0+)?"' "$(preset_file "Undone")" 2> /dev/null \
    || fail "Ctrl+Z did not take the chorus back: $(grep -h 'id="chorus"' "$presets"/*)"

  # Escape closes the entry, and so does a click elsewhere in the editor: the Enter after
  # either is not the entry's. A last save shows when those keys have all been handled.
  choose "$(save_item)"
  xdotool key ctrl+a
  xdotool type --delay 30 "Never Escaped"
  xdotool key Escape Return
  choose "$(save_item)"
  xdotool key ctrl+a
  xdotool type --delay 30 "Never Clicked"
  click 300 8
  xdotool key Return
  choose "$(save_item)"
  xdotool key ctrl+a
  xdotool type --delay 30 "Last"
  xdotool key Return
  wait_for 20 test -f "$(preset_file "Last")" || fail "no Last.vorlune"
  [ ! -e "$(preset_file "Never Escaped")" ] || fail "Escape did not close the entry"
  [ ! -e "$(preset_file "Never Clicked")" ] || fail "a click elsewhere did not close the entry"
elif [ "$scenario" = zoom ]; then
  click 300 8
  xdotool key ctrl+KP_Add
  wait_for 20 host_width_is 1350 || fail "at 150 % the host's window is $(geometry), not 1350 wide"
  xdotool key ctrl+KP_Add
  wait_for 20 host_width_is 1800 || fail "at 200 % the host's window is $(geometry), not 1800 wide"
  xdotool key ctrl+0
  wait_for 20 host_width_is 900 || fail "back at 100 % the host's window is $(geometry), not 900 wide"
else
  echo "usage: $0 jalv|standalone presets|zoom PATH" >&2
  exit 2
fi

[ "$failures" -eq 0 ] && echo "$host $scenario: passed"
exit $(( failures > 0 ))
