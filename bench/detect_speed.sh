#!/usr/bin/env bash
# detect_speed.sh CLI CORPUS [MIB]
# What detecting the encoding adds to the time of `ruseng-cli -j 1` on a
# file of MIB MiB (1024 by default) of real Russian text (CORPUS, UTF-8, as
# russian_corpus.sh makes it) in each encoding auto may choose: the time
# with the encoding detected against the time with it given (--from), the
# best of five runs each (RUSENG_BENCH_DETECT_RUNS), taken in turn, from
# the page cache, as a mapped file and through a pipe. Prints one table,
# under the name of the CPU.
set -euo pipefail
export LC_ALL=C
cli=${1:?usage: detect_speed.sh CLI CORPUS [MIB]} corpus=${2:?usage: detect_speed.sh CLI CORPUS [MIB]}
mib=${3:-1024}
runs=${RUSENG_BENCH_DETECT_RUNS:-5}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# Seconds that one run of the command takes.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
# The smaller of two numbers.
least() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b) ? a : b }'; }
# The command line, reading the file through a pipe.
piped() {
  local file=$1
  shift
  cat "$file" | "$@"
}

echo "CPU: $(lscpu | sed -n 's/^Model name: *//p' | head -n 1), $(nproc) cores"
echo
echo "| encoding | input | detected (s) | given (s) | detected / given |"
echo "|---|---|---|---|---|"
for encoding in utf-8 windows-1251 koi8-r cp866 iso-8859-5 mac-cyrillic utf-16le; do
  piece="$dir/piece" file="$dir/file"
  # Characters an 8-bit encoding lacks (guillemets in KOI8-R, ...) become
  # their transliteration, as a converted file would have them.
  iconv -f UTF-8 -t "$encoding//TRANSLIT" "$corpus" >"$piece"
  : >"$file"
  while [ "$(stat -c %s "$file")" -lt $((mib << 20)) ]; do cat "$piece" >>"$file"; done
  truncate -s $((mib << 20)) "$file"
  cat "$file" >/dev/null
  detected_encoding=$("$cli" --json -j 1 "$file" | grep -o '"encoding":"[^"]*"' | head -n 1)
  [ "$detected_encoding" = "\"encoding\":\"$encoding\"" ] ||
    echo "detect_speed.sh: $encoding detected as $detected_encoding" >&2
  # Taken in turn, the best of each kept: a busy machine slows single
  # runs, not the best.
  for input in file pipe; do
    detected=1e9 given=1e9
    for _ in $(seq "$runs"); do
      if [ "$input" = file ]; then
        detected=$(least "$detected" "$(seconds "$cli" -j 1 "$file")")
        given=$(least "$given" "$(seconds "$cli" -j 1 --from="$encoding" "$file")")
      else
        detected=$(least "$detected" "$(seconds piped "$file" "$cli" -j 1)")
        given=$(least "$given" "$(seconds piped "$file" "$cli" -j 1 --from="$encoding")")
      fi
    done
    detected=$(printf '%.3f' "$detected") given=$(printf '%.3f' "$given")
    ratio=$(awk -v d="$detected" -v g="$given" 'BEGIN { printf "%.3f", d / g }')
    printf '| %s | %s | %s | %s | %s |\n' "$encoding" "$input" "$detected" "$given" "$ratio"
  done
  rm -f "$file" "$piece"
done
