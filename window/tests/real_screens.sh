#!/usr/bin/env bash
# real_screens.sh SCREEN_TESTS
# Runs the window's screen test on a real X server (Xvfb) under a window
# manager (openbox), which frames the window and places it, on the screens
# users meet: sizes at 100 %, and scaled to 150 % and 200 % or 144 dpi by
# the logical dpi Qt reads. Exits 77 (skipped) when Xvfb or openbox is
# missing.
set -euo pipefail
tests=$1
for tool in Xvfb openbox; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done

run_screen() {  # WIDTH HEIGHT DPI
  local fd_file server wm status=0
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
  sleep 1
  echo "== $1x$2 at $3 dpi"
  QT_QPA_PLATFORM=xcb QT_FONT_DPI=$3 "$tests" || status=$?
  kill "$wm" "$server" 2>/dev/null || true
  wait "$wm" "$server" 2>/dev/null || true
  return "$status"
}

failed=0
for screen in "2560 1440 96" "1920 1080 144" "1280 1024 192" "1280 1024 144" "1366 768 96" \
              "1024 768 96"; do
  # shellcheck disable=SC2086
  run_screen $screen || failed=1
done
exit "$failed"
