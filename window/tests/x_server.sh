# Sourced by the window's tests on a real X server.
# start_x_server WIDTH HEIGHT: starts Xvfb with one screen of that size and
# openbox on it; sets DISPLAY, and `server` and `wm` to their process ids.
start_x_server() {
  local fd_file
  fd_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "$1x$2x24" -nolisten tcp 3>"$fd_file" 2>/dev/null &
  server=$!
  # A loaded machine (the sanitizer builds' tests in parallel) can take a while.
  for _ in $(seq 600); do [ -s "$fd_file" ] && break; sleep 0.1; done
  [ -s "$fd_file" ] || { echo "Xvfb did not start"; kill "$server" 2>/dev/null; exit 1; }
  export DISPLAY=":$(cat "$fd_file")"
  rm -f "$fd_file"
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
}
