#!/usr/bin/env bash
# command_line.sh RUSENG VERSION
# The program's answers without a display: --help and --version print and
# exit 0, and with no display to open it says so and exits 1 (Qt alone
# would abort).
set -uo pipefail
program=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# row NAME STATUS STDOUT_FIRST_LINE STDERR_LAST_LINE [VAR=VALUE]... -- [ARG]...
row() {
  local name=$1 status=$2 out=$3 err=$4
  shift 4
  local vars=()
  while [ "$1" != -- ]; do vars+=("$1"); shift; done
  shift
  local got=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${vars[@]}" "$program" "$@" \
    >"$work/out" 2>"$work/err" </dev/null || got=$?
  local got_out got_err
  got_out=$(head -1 "$work/out")
  got_err=$(tail -1 "$work/err")
  if [ "$got" != "$status" ] || [ "$got_out" != "$out" ] || [ "$got_err" != "$err" ]; then
    echo "FAIL $name: status $got (want $status)"
    echo "  stdout: $got_out (want: $out)"
    echo "  stderr: $(cat "$work/err")"
    echo "  (want last: $err)"
    failed=1
  else
    echo "ok   $name"
  fi
}

no_display="ruseng: cannot open a display (set DISPLAY or WAYLAND_DISPLAY)"
row "--version" 0 "ruseng (RUS/ENG) $version" "" -- --version
row "--help" 0 "Usage: ruseng [--help | --version]" "" -- --help
row "--help after a Qt option" 0 "Usage: ruseng [--help | --version]" "" -- -style fusion --help
row "no display named" 1 "" "$no_display" --
# Nothing listens on display 999 (Xvfb would need a lock file for it).
row "display unreachable" 1 "" "$no_display" DISPLAY=:999 --
exit "$failed"
