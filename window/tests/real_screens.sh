#!/usr/bin/env bash
# real_screens.sh SCREEN_TESTS
# Runs the window's screen test on a real X server (Xvfb) under a window
# manager (openbox), which frames the window and places it, on the screens
# users meet: sizes at 100 %, and scaled to 150 % and 200 % or 144 dpi by
# the logical dpi Qt reads. Exits 77 (skipped) when Xvfb or openbox is
# missing.
set -euo pipefail
tests=$1
. "$(dirname "$0")/x_server.sh"
for tool in Xvfb openbox; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done

run_screen() {  # WIDTH HEIGHT DPI
  local server wm status=0
  start_x_server "$1" "$2"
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
