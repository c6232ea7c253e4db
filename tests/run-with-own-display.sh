#!/usr/bin/env bash
# Runs a command on a virtual X display of its own, which goes away with it:
#   run-with-own-display.sh COMMAND [ARGUMENT...]
# It takes a display number no other server holds, so tests running side by side never
# share one, and whatever display the caller has is never used. The display has no key
# auto-repeat: on a busy machine a press and its release can be far apart, and a
# repeating key would then count as more presses. The screen is large enough for the
# editor at its largest zoom. Exits 77, which CTest reports as skipped, without Xvfb.
set -uo pipefail
readonly screen=2560x1600x24
readonly start_timeout_seconds=120

command -v Xvfb > /dev/null || { echo "SKIPPED: Xvfb (Debian package xvfb) is not installed"; exit 77; }
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGUMENT...]" >&2; exit 2; }

work=$(mktemp -d)
server=
stop_server() {
  if [ -n "$server" ]; then
    kill "$server" 2> /dev/null
    wait "$server" 2> /dev/null
  fi
  rm -rf "$work"
}
trap stop_server EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The first free number from 10 up: a program without a display name falls back to :0
# (the framework does), and must not find this one there. A server writes its number
# into the pipe once it takes connections; the read ends at that line, or empty when the
# number is taken and the server gives up.
mkfifo "$work/ready"
number=
for candidate in $(seq 10 1000); do
  Xvfb ":$candidate" -displayfd 3 -screen 0 "$screen" -r -noreset -nolisten tcp 3> "$work/ready" > "$work/server.log" 2>&1 &
  server=$!
  read -r -t "$start_timeout_seconds" number < "$work/ready"
  [ -z "$number" ] || break
  kill "$server" 2> /dev/null
  wait "$server" 2> /dev/null
  server=
done
if [ -z "$number" ]; then
  echo "error: no virtual X display would start: $(head -c 600 "$work/server.log")" >&2
  exit 1
fi

unset WAYLAND_DISPLAY
DISPLAY=":$number" "$@"
