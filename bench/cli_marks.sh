#!/usr/bin/env bash
# cli_marks.sh RUSENG_CLI CORPUS [BASELINE_CLI]
# ruseng-cli -j 1 on about 1 GiB of real Russian UTF-8 (the corpus of
# russian_corpus.sh, repeated) with a combining acute (U+0301) after an "о"
# once per 1 KB, beside the same text without marks; with BASELINE_CLI (an
# earlier build), that build on the text without marks too. The runs take
# turns (plain, marked, baseline, plain, ...) so that a busy stretch of the
# machine falls on all alike; the median of each is printed. The counts are
# checked first: each mark is one more "?".
#   RUSENG_BENCH_CLI_MIB   the size of the files in MiB (1024)
#   RUSENG_BENCH_CLI_RUNS  timed runs of each (10)
set -euo pipefail
cli=$1 corpus=$2 baseline=${3:-}
size_mib=${RUSENG_BENCH_CLI_MIB:-1024}
runs=${RUSENG_BENCH_CLI_RUNS:-10}
work=$(mktemp -d "${TMPDIR:-/tmp}/ruseng-marks-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The marks go into one copy of the corpus, which is then repeated.
marks=$(perl -ne 'BEGIN { $n = 0; $m = 0 }
  $n += length;
  if ($n >= 1024 && s/\xD0\xBE/\xD0\xBE\xCC\x81/) { $n = 0; ++$m }
  print;
  END { print STDERR "$m\n" }' <"$corpus" 2>&1 >"$work/marked.block")
copies=$(((size_mib << 20) / $(stat -c %s "$corpus")))
for ((k = 0; k < copies; ++k)); do cat "$corpus"; done >"$work/plain.utf8"
for ((k = 0; k < copies; ++k)); do cat "$work/marked.block"; done >"$work/marked.utf8"

field() { sed -E "s/.*\"$1\":(\"?)([^,\"}]*).*/\2/" <<<"$2"; }
plain=$("$cli" -j 1 --json "$work/plain.utf8")
marked=$("$cli" -j 1 --json "$work/marked.utf8")
for name in eng rus mathz probel znak replaced; do
  want=$(field "$name" "$plain")
  [ "$name" = znak ] || [ "$name" = replaced ] && want=$((want + marks * copies))
  [ "$(field "$name" "$marked")" = "$want" ] || {
    echo "FAIL: $name is $(field "$name" "$marked") with the marks, expected $want" >&2
    exit 1
  }
done
if [ -n "$baseline" ]; then
  [ "$("$baseline" -j 1 "$work/plain.utf8")" = "$("$cli" -j 1 "$work/plain.utf8")" ] || {
    echo "FAIL: the baseline counts the plain text otherwise" >&2
    exit 1
  }
fi

# Seconds of one run of a command, its output dropped.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.4f\n", ns / 1e9 }'
}
median() { sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }

: >"$work/plain.times" >"$work/marked.times" >"$work/baseline.times"
for ((r = 0; r <= runs; ++r)); do
  # The first round warms the page cache and is not kept.
  p=$(seconds "$cli" -j 1 "$work/plain.utf8")
  m=$(seconds "$cli" -j 1 "$work/marked.utf8")
  [ -n "$baseline" ] && b=$(seconds "$baseline" -j 1 "$work/plain.utf8")
  [ "$r" -eq 0 ] && continue
  echo "$p" >>"$work/plain.times"
  echo "$m" >>"$work/marked.times"
  [ -n "$baseline" ] && echo "$b" >>"$work/baseline.times"
done
p=$(median <"$work/plain.times")
m=$(median <"$work/marked.times")
bytes=$(stat -c %s "$work/plain.utf8")
echo "ruseng-cli -j 1, $bytes bytes of real Russian UTF-8, $((marks * copies)) marks in the marked copy; median of $runs runs"
echo "CPU: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores"
awk -v p="$p" -v m="$m" -v b="$bytes" 'BEGIN {
  printf "  %-34s %8.3f s  %6.2f GB/s\n", "without marks", p, b / p / 1e9
  printf "  %-34s %8.3f s  %6.2f GB/s  %.2fx the time without (target <= 1.5: %s)\n",
         "a mark per 1 KB", m, b / m / 1e9, m / p, m / p <= 1.5 ? "met" : "MISSED" }'
if [ -n "$baseline" ]; then
  o=$(median <"$work/baseline.times")
  awk -v p="$p" -v o="$o" -v b="$bytes" 'BEGIN {
    printf "  %-34s %8.3f s  %6.2f GB/s  this build takes %.2fx its time (target <= 1, within 2 %% of spread: %s)\n",
           "the baseline, without marks", o, b / o / 1e9, p / o, p / o <= 1.02 ? "met" : "MISSED" }'
fi
