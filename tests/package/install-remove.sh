#!/usr/bin/env bash
# Installs the Debian package for real with apt-get, uses what it installed, and purges it,
# without touching the machine: inside a private mount namespace whose /usr, /etc and /var
# are overlays that collect every write in a temporary folder, gone when the test ends.
#   install-remove.sh VORLUNE_DEB DEMO_INPUT_TOOL
set -uo pipefail
skip=77
if [ "${1:-}" != --inside ]; then
  [ "$(id -u)" -eq 0 ] || { echo "SKIP: installing a package needs root"; exit $skip; }
  for tool in unshare apt-get Xvfb xwininfo man; do
    command -v "$tool" > /dev/null || { echo "SKIP: $tool is not installed"; exit $skip; }
  done
  unshare --mount true 2> /dev/null || { echo "SKIP: no private mount namespace here"; exit $skip; }
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  unshare --mount --propagation private "$0" --inside "$work" "$(realpath "$1")" "$(realpath "$2")"
  exit $?
fi
work=$2 deb=$3 make_input=$4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mount -t tmpfs vorlune-test "$work" || { echo "SKIP: no tmpfs in a private mount namespace"; exit $skip; }
for folder in usr etc var; do
  mkdir -p "$work/upper/$folder" "$work/scratch/$folder"
  mount -t overlay vorlune-test -o "lowerdir=/$folder,upperdir=$work/upper/$folder,workdir=$work/scratch/$folder" "/$folder" \
    || { echo "SKIP: no overlay over /$folder"; exit $skip; }
done
# Images that leave out documentation would drop the manual pages; not in here.
sed -i '/^path-exclude/d' /etc/dpkg/dpkg.cfg.d/* 2> /dev/null

export HOME="$work/home" DEBIAN_FRONTEND=noninteractive
mkdir -p "$HOME"
cp "$deb" "$work/"
apt-get install -y -qq --no-install-recommends "$work/$(basename "$deb")" > "$work/install.log" 2>&1 \
  || { echo "FAIL: apt-get install: $(cat "$work/install.log")"; exit 1; }
mapfile -t installed < <(dpkg -L vorlune | while read -r path; do [ -d "$path" ] || echo "$path"; done)
[ "${#installed[@]}" -gt 10 ] || fail "dpkg lists only ${#installed[@]} files: ${installed[*]}"

# The installed render tool: by default through the installed VST3, and through the
# installed LV2; the two formats render the same samples.
"$make_input" "$work/in.wav" 3 > /dev/null
/usr/bin/vorlune-render --set smear=0.9 "$work/in.wav" "$work/default.wav" > "$work/render.log" 2>&1 \
  || fail "render through the default plug-in: $(cat "$work/render.log")"
grep -q "peak -[0-9]" "$work/render.log" || fail "the default render is silent: $(cat "$work/render.log")"
/usr/bin/vorlune-render --plugin /usr/lib/vst3/Vorlune.vst3 --set smear=0.9 "$work/in.wav" "$work/vst3.wav" > /dev/null 2>&1 \
  || fail "render through /usr/lib/vst3/Vorlune.vst3"
/usr/bin/vorlune-render --plugin /usr/lib/lv2/Vorlune.lv2 --tail 6 --set smear=0.9 "$work/in.wav" "$work/lv2.wav" > "$work/lv2.log" 2>&1 \
  || fail "render through /usr/lib/lv2/Vorlune.lv2: $(cat "$work/lv2.log")"
cmp -s "$work/default.wav" "$work/vst3.wav" || fail "the default render is not the installed VST3's"
cmp -s "$work/vst3.wav" "$work/lv2.wav" || fail "the installed LV2 renders other samples than the installed VST3"

# The installed app opens its window on a display of its own.
: > "$work/asound.conf"
ALSA_CONFIG_PATH="$work/asound.conf" "$(dirname "$0")/../run-with-own-display.sh" bash -c '
  /usr/bin/vorlune > /dev/null 2>&1 & app=$!
  for _ in $(seq 120); do
    xwininfo -root -tree | grep -q "\"Vorlune\":" && { echo window; break; }
    kill -0 "$app" 2> /dev/null || break
    sleep 0.5
  done
  kill "$app" 2> /dev/null; wait "$app" 2> /dev/null' > "$work/window.log" 2>&1
grep -qx window "$work/window.log" || fail "the installed app showed no window: $(cat "$work/window.log")"

page=$(MANPAGER=cat MANWIDTH=80 man vorlune-render 2>&1)
grep -q "render audio files through the Vorlune effect" <<< "$page" || fail "man vorlune-render: $page"
[ -f /usr/share/applications/com.qel.vorlune.desktop ] || fail "no desktop entry in the menu files"

apt-get purge -y -qq vorlune > "$work/purge.log" 2>&1 || fail "apt-get purge: $(cat "$work/purge.log")"
for path in "${installed[@]}"; do
  [ -e "$path" ] || [ -L "$path" ] && fail "$path is left after the purge"
done
# man-db keeps the pages it has shown, this test's "man" among them, in its own cache, and
# its daily run drops those of removed pages; that copy is man-db's, not the package's.
left=$(cd "$work/upper" && find . -iname '*vorlune*' ! -path './var/cache/man/*')
[ -z "$left" ] && ! dpkg -s vorlune > /dev/null 2>&1 || fail "the purge left: $left $(dpkg -s vorlune 2>&1 | head -n 2)"

[ "$failures" -eq 0 ] && echo "the package installs, renders through both plug-ins, opens the app, serves its manual page and purges clean"
exit $(( failures > 0 ))
