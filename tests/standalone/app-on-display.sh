# Sourced by the standalone app's tests, which run on a display of their own
# (run-with-own-display.sh): starts the app in "$app" and waits for what it shows, however
# long a busy machine takes.
readonly app_deadline_seconds=120

# start_app LOG: starts the app in the background, its output going to LOG.
start_app() {
  "$app" > "$1" 2>&1 &
  app_pid=$!
}

# app_window: the id of the app's main window, empty while there is none.
app_window() {
  xwininfo -root -tree 2> /dev/null | awk '/"Vorlune": \(/ { print $1; exit }'
}

# wait_until_shown LOG TEXT: waits until the app has said TEXT and shows its window; fails
# when the app ends first or the deadline passes.
wait_until_shown() {
  local log=$1 text=$2 deadline=$((SECONDS + app_deadline_seconds)) window
  until grep -q "$text" "$log" && window=$(app_window) && [ -n "$window" ] \
        && xwininfo -id "$window" 2> /dev/null | grep -q IsViewable; do
    kill -0 "$app_pid" 2> /dev/null && [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# stop_app: asks the app to quit and waits for it; fails unless it quits as asked (a crash
# ends it with another status).
stop_app() {
  kill -TERM "$app_pid" 2> /dev/null
  wait "$app_pid"
  app_status=$?
  [ "$app_status" -eq 0 ] || [ "$app_status" -eq 143 ]
}
