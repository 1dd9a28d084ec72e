#!/usr/bin/env bash
# atspi_tree.sh RUSENG
# Starts the program on a real X server (Xvfb) under openbox, in a D-Bus
# session with the accessibility bus, and checks the tree a screen reader
# reads (atspi_tree.py). Exits 77 (skipped) when a part is missing.
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb openbox dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
/usr/bin/python3 -c "import pyatspi" 2>/dev/null || { echo "skipped: no python3-pyatspi"; exit 77; }

if [ -z "${RUSENG_IN_SESSION:-}" ]; then
  RUSENG_IN_SESSION=1 exec dbus-run-session -- "$0" "$@"
fi

. "$here/x_server.sh"
start_x_server 1920 1080
# Starts the accessibility bus before the program looks for it.
/usr/bin/python3 -c "import pyatspi; pyatspi.Registry.getDesktop(0).childCount" 2>/dev/null
log=$(mktemp)
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$program" >"$log" 2>&1 &
app=$!
status=0
/usr/bin/python3 "$here/atspi_tree.py" || { status=$?; echo "the program's output:"; cat "$log"; }
rm -f "$log"
kill "$app" "$wm" "$server" 2>/dev/null || true
wait "$app" "$wm" "$server" 2>/dev/null || true
exit "$status"
