#!/usr/bin/env bash
# docs/take_screenshot.sh RUSENG [OUTPUT]
# Retakes the README's screenshot: the program on Xvfb under openbox, checked
# once from the keyboard, the window and its message box with their frames.
# Needs Xvfb, openbox, xdotool and ImageMagick's import and convert.
set -euo pipefail
program=$1
output=${2:-$(dirname "$0")/screenshot.png}
Xvfb :77 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
sleep 1
export DISPLAY=:77
openbox --sm-disable >/dev/null 2>&1 &
QT_QPA_PLATFORM=xcb "$program" >/dev/null 2>&1 &
window=$(xdotool search --sync --name '^RUS/ENG$' | head -1)
xdotool windowactivate --sync "$window" || true
xdotool key --window "$window" Tab    # to Проверка
sleep 0.3
xdotool key Return
sleep 1.5
shot=$(mktemp --suffix=.png)
import -window root "$shot"
# The window's frame: at (340, 139), a client area of 862 x 613 inside
# openbox's borders and title bar.
convert "$shot" -crop 866x640+339+138 +repage -strip "$output"
rm -f "$shot"
