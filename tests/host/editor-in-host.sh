#!/usr/bin/env bash
# The editor in a real host, driven as a user would, under a virtual display of its own
# with a window manager, with real key and mouse events (xdotool, through the X test
# extension). HOST is "jalv" (the built LV2 in Debian's jalv.gtk3 on a dummy JACK server,
# PATH the folder that holds Vorlune.lv2), "ardour" (the built VST3 or LV2 in Debian's Ardour
# on its dummy audio backend, PATH the Vorlune.vst3 or Vorlune.lv2 bundle) or "standalone" (PATH
# the built app, with no audio device).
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
elif [ "$host" = ardour ]; then
  needed+=(ardour ardour7-lua)
  packages+=(ardour)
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

ardour_libraries=/usr/lib/ardour7
# Ardour's first start asks for its audio setup and shows a welcome; a configuration that
# starts its dummy backend at once, and a track with the plug-in whose window is open.
start_ardour() {
  local plugins="$work/plugins" session="$work/session"
  mkdir -p "$plugins" "$HOME/.config/ardour7"
  cp -r "$target" "$plugins/" || return 1
  # Ardour takes a scan's cache for outdated unless it is newer than the module.
  find "$plugins" -exec touch -d '1 minute ago' {} +
  local format=VST3
  if [[ "$target" == *.lv2 ]]; then
    format=LV2
    export LV2_PATH="$plugins"
  else
    export VST3_PATH="$plugins"
    LD_LIBRARY_PATH="$ardour_libraries" "$ardour_libraries/ardour-vst3-scanner" -f "$plugins/$(basename "$target")" \
      > "$work/scan.log" 2>&1 || return 1
  fi
  touch "$HOME/.config/ardour7/.a7"
  cat > "$HOME/.config/ardour7/config" << 'CONFIG'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="try-autostart-engine" value="1"/>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device=""
               sample-rate="48000" buffer-size="256" n-periods="0" input-latency="0" output-latency="0"
               lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
CONFIG
  cat > "$work/create.lua" << LUA
assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "no dummy audio backend")
assert (AudioEngine:start (false) == 0, "the dummy audio backend did not start")
local session = create_session ("$session", "session", 48000)
assert (session, "no session")
ARDOUR.LuaAPI.list_plugins ()
local track = session:new_audio_track (2, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local plugin = ARDOUR.LuaAPI.new_plugin (session, "Vorlune", ARDOUR.PluginType.$format, "")
assert (not plugin:isnil (), "Ardour does not find the $format")
assert (track:add_processor_by_index (plugin, 0, nil, true) == 0, "the plug-in could not be added")
print ("WINDOW\tP-" .. track:to_stateful ():id ():to_s () .. "-" .. plugin:to_stateful ():id ():to_s ())
session:save_state ("", false, false, false, false, false)
close_session ()
LUA
  local window
  window=$(timeout -k 10 300 ardour7-lua "$work/create.lua" 2> "$work/create.log" | awk -F'\t' '$1 == "WINDOW" { print $2 }')
  [ -n "$window" ] || { cat "$work/create.log"; return 1; }
  # The plug-in's window is saved as open, so Ardour opens it with the session.
  sed -i "s#</Session>#<Extra><UI><Window name=\"$window\" visible=\"1\" x-off=\"0\" y-off=\"0\" x-size=\"-1\" y-size=\"-1\" custom-ui=\"1\"/></UI></Extra></Session>#" \
    "$session/session.ardour"
  ardour "$session/session.ardour" > "$work/host.log" 2>&1 &
}

if [ "$host" = ardour ]; then
  start_ardour || { echo "FAIL: Ardour could not be set up with the plug-in: $(cat "$work/scan.log" 2> /dev/null)"; exit 1; }
elif [ "$host" = jalv ]; then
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
# Ardour names its plug-in window after the track and the plug-in.
window_name='^Vorlune$'
[ "$host" = ardour ] && window_name='^T: Vorlune '
host_window_at() { host_window=$(xdotool search --onlyvisible --name "$window_name" 2> /dev/null | head -n1); [ -n "$host_window" ]; }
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

if [ "$host" = ardour ]; then
  # Ardour keeps the keys for its own shortcuts unless the keyboard grab at the right end of
  # the plug-in window's bar is on, as its manual tells users; it turns green.
  grab=($((window_x + window_width - 23)) $((window_y + 16)))
  grab_is_on() {
    local green
    green=$(import -window root -crop "24x16+$((grab[0] - 12))+$((grab[1] - 8))" +repage -format %c histogram:info:- 2> /dev/null \
              | sed -n 's/^ *\([0-9]*\):.*srgb(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1 \2 \3 \4/p' \
              | awk '$3 > $2 + 50 && $3 > $4 + 50 { n += $1 } END { print n + 0 }')
    [ "$green" -gt 40 ]
  }
  grab_is_on || xdotool mousemove "${grab[@]}" click 1
  wait_for 20 grab_is_on || { echo "FAIL: Ardour's keyboard grab did not turn on"; exit 1; }
fi

# Points in the editor, in its pixels at 100 %.
click() { xdotool mousemove $((editor_x + $1)) $((editor_y + $2)) click 1; }
program_box=(537 45)
chorus_two=(135 499)
header=(300 8)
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

# Opens the program menu and leaves the pointer inside the editor, away from the menu.
# Ardour moves the keyboard focus to its own window when the pointer crosses into or out of
# the plug-in's, and a menu closes when its window loses the focus, as menus do; so the
# menu is opened again if it closed once the pointer had crossed.
open_menu() {
  local attempt
  for attempt in 1 2 3; do
    click "${program_box[@]}"
    wait_for 20 menu_is_open || continue
    xdotool mousemove $((editor_x + header[0])) $((editor_y + header[1]))
    menu_is_open && return 0
  done
  fail "the program menu did not open and stay open"
  return 1
}

# Opens the program menu and picks the item `steps` down from its top (the first step
# lands on the first program; headings and disabled items are passed over).
choose() {
  open_menu || return 1
  for ((i = 0; i < $1; i++)); do xdotool key Down; done
  # Keys must reach the entry wherever the pointer is: away from the plug-in, the host's
  # window gets them unless the entry holds the focus (or, in Ardour, unless the editor
  # takes those the host passes on). Ardour's menu would close as the pointer leaves, so
  # there it leaves once the menu has closed.
  [ "$host" = ardour ] || xdotool mousemove 2300 1700
  xdotool key Return
  wait_for 20 menu_is_closed || fail "the program menu did not close"
  xdotool mousemove 2300 1700
}

# The 40 programs come first, then the presets, then Save, Rename and Delete.
programs=40
preset_count() { find "$presets" -name '*.vorlune' 2> /dev/null | wc -l; }
save_item() { echo $(($(preset_count) + programs + 1)); }
# Opens the program menu and clicks the command `below` rows under Save in the USER column,
# which lists the presets (or says there are none) above it, a row each.
click_command() {
  local rows
  rows=$(preset_count)
  open_menu || return 1
  # A menu takes no click in its first quarter of a second, so the click comes again while
  # the menu stays open.
  local attempt
  for attempt in 1 2 3; do
    click 751 $((114 + 20 * (rows > 1 ? rows : 1) + 20 * $1))
    wait_for 5 menu_is_closed && return 0
  done
  fail "the program menu did not take the click on its command"
}
preset_file() { echo "$presets/$1.vorlune"; }

# Chooses the item that `item` (a function) names, presses the keys given after the name (Ctrl+A
# to select what the entry offers), types the name and Enter, until the preset file is there. On
# a busy machine Ardour can take a key before it passes keys on to the editor; then the step is
# taken again from the start (the click on the program box closes an entry left open).
enter_name() {
  local item=$1 name=$2 attempt
  shift 2
  for attempt in 1 2 3; do
    [ ! -f "$(preset_file "$name")" ] || return 0
    [ "$attempt" -eq 1 ] || echo "note: $name, attempt $attempt"
    choose "$("$item")" || continue
    [ $# -eq 0 ] || xdotool key "$@"
    xdotool type --delay 30 "$name"
    xdotool key Return
    wait_for 10 test -f "$(preset_file "$name")" && return 0
  done
  wait_for 10 test -f "$(preset_file "$name")"
}
rename_item() { echo $(($(save_item) + 1)); }

if [ "$scenario" = presets ]; then
  enter_name save_item "Night Pad" || fail "Save Preset: typing a name and Enter saved nothing: $(ls -R "$HOME/.config" 2> /dev/null)"

  # Rename: Ctrl+A selects the offered name, so what is typed replaces it.
  enter_name rename_item "Dawn Pad" ctrl+a || fail "Rename Preset: no Dawn Pad.vorlune: $(ls "$presets" 2> /dev/null)"
  [ ! -e "$(preset_file "Night Pad")" ] || fail "Rename Preset: Night Pad.vorlune is still there"

  # Delete, chosen with the pointer, asks first; Enter answers yes. On a busy machine the
  # question can come after the key, which is then pressed again.
  click_command 2
  for attempt in 1 2 3; do
    [ "$attempt" -eq 1 ] || echo "note: Delete's Enter, attempt $attempt"
    xdotool key Return
    wait_for 10 test ! -e "$(preset_file "Dawn Pad")" && break
  done
  [ ! -e "$(preset_file "Dawn Pad")" ] || fail "Delete Preset: Dawn Pad.vorlune is still there"

  # Ctrl+Z takes back a click, as saved presets show.
  click "${chorus_two[@]}"
  enter_name save_item "Chorus Two" ctrl+a || fail "no Chorus Two.vorlune"
  grep -Eq 'id="chorus" value="2(\.0+)?"' "$(preset_file "Chorus Two")" 2> /dev/null \
    || fail "the click on chorus II did not arrive: $(grep -h 'id="chorus"' "$presets"/*)"
  click "${header[@]}"
  xdotool key ctrl+z
  enter_name save_item "Undone" ctrl+a || fail "no Undone.vorlune"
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
  click "${header[@]}"
  xdotool key Return
  enter_name save_item "Last" ctrl+a || fail "no Last.vorlune"
  [ ! -e "$(preset_file "Never Escaped")" ] || fail "Escape did not close the entry"
  [ ! -e "$(preset_file "Never Clicked")" ] || fail "a click elsewhere did not close the entry"
elif [ "$scenario" = zoom ]; then
  # A key that comes before the host has seen the pointer cross into the editor is the host's
  # own, which a busy machine makes likelier; a key that moved nothing is pressed again.
  zoom_to() {
    local attempt
    for attempt in 1 2 3; do
      [ "$attempt" -eq 1 ] || echo "note: $1, attempt $attempt"
      click "${header[@]}"
      xdotool key "$1"
      wait_for 10 host_width_is "$2" && return 0
    done
    return 1
  }
  zoom_to ctrl+KP_Add 1350 || fail "at 150 % the host's window is $(geometry), not 1350 wide"
  zoom_to ctrl+KP_Add 1800 || fail "at 200 % the host's window is $(geometry), not 1800 wide"
  zoom_to ctrl+0 900 || fail "back at 100 % the host's window is $(geometry), not 900 wide"
else
  echo "usage: $0 jalv|ardour|standalone presets|zoom PATH" >&2
  exit 2
fi

[ "$failures" -eq 0 ] && echo "$host $scenario: passed"
exit $(( failures > 0 ))
