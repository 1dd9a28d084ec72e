#!/usr/bin/env bash
# cli_end_to_end.sh [RUSENG_CLI]
# End-to-end throughput of ruseng-cli on about 1 GiB of mixed Russian-English
# text in the page cache, in UTF-8 and in Windows-1251, against GNU wc -l on
# the same file in the same run; then its peak memory on a 5 GiB input.
# The counts are checked before anything is timed. RUSENG_BENCH_CLI_MIB sets
# the size in MiB (1024 by default). Uses hyperfine when it is installed,
# otherwise a loop of timed runs (the median is reported).
set -euo pipefail

cli=${1:-build/cli/ruseng-cli}
size_mib=${RUSENG_BENCH_CLI_MIB:-1024}
runs=${RUSENG_BENCH_CLI_RUNS:-10}
[ -x "$cli" ] || { echo "no ruseng-cli at $cli" >&2; exit 2; }
cli=$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli")

work=$(mktemp -d "${TMPDIR:-/tmp}/ruseng-cli-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# One block of text; it ends with a line break, so copies of it count as the
# block times the number of copies.
cat >"$work/block.utf8" <<'EOF'
Привет, мир! Hello, world. Это проверка: сколько букв русских, а сколько English letters.
The quick brown fox jumps over the lazy dog; съешь же ещё этих мягких французских булок, да выпей чаю.
Цифры 0123456789 и знаки +-*/()\^ = 100%; e-mail: test@example.com, "кавычки" и 'quotes'.
Строка с табуляцией	и пробелами   в конце   
EOF
iconv -f UTF-8 -t WINDOWS-1251 "$work/block.utf8" >"$work/block.cp1251"

# Writes as many copies of a block into FILE as fit within the size, from
# doublings of the block put together by the bits of the count; prints the
# count.
make_file() {
  local block=$1 file=$2 limit=$((size_mib << 20))
  local copies=$((limit / $(stat -c %s "$block"))) power=$work/power bit=1
  cp "$block" "$power"
  : >"$file"
  while [ "$bit" -le "$copies" ]; do
    [ $((copies & bit)) -ne 0 ] && cat "$power" >>"$file"
    bit=$((bit * 2))
    if [ "$bit" -le "$copies" ]; then
      cat "$power" "$power" >"$power.next"
      mv "$power.next" "$power"
    fi
  done
  rm -f "$power"
  echo "$copies"
}

# The value of a JSON field of ruseng-cli's one-line output.
field() { sed -E "s/.*\"$1\":(\"?)([^,\"}]*).*/\2/" <<<"$2"; }

# Checks ruseng-cli's counts of FILE, with the given options, against those
# of one block (counted through the decoding road, --mixed) times COPIES.
check_counts() {
  local block=$1 file=$2 copies=$3 encoding=$4
  shift 4
  local one whole
  one=$("$cli" --mixed --json "$block")
  whole=$("$cli" --json "$@" "$file")
  [ "$(field encoding "$whole")" = "$encoding" ] || {
    echo "FAIL: $file read as $(field encoding "$whole"), not $encoding" >&2
    exit 1
  }
  for name in eng rus znak mathz probel length; do
    local expected=$(($(field "$name" "$one") * copies)) got
    got=$(field "$name" "$whole")
    [ "$got" = "$expected" ] || {
      echo "FAIL: $file $*: $name is $got, expected $expected" >&2
      exit 1
    }
  done
}

# The median wall time in seconds of running the command $runs times.
time_command() {
  if command -v hyperfine >/dev/null; then
    hyperfine -N --warmup 2 --runs "$runs" --export-csv "$work/times.csv" --style none "$*" \
      >/dev/null
    awk -F, 'NR == 2 { print $4 }' "$work/times.csv"
    return
  fi
  local times=()
  "$@" >/dev/null
  for ((k = 0; k < runs; ++k)); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

gbps() { awk -v bytes="$1" -v seconds="$2" 'BEGIN { printf "%.2f", bytes / seconds / 1e9 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b / a }'; }
meets() { awk -v r="$1" -v t="$2" 'BEGIN { print (r >= t ? "meets" : "MISSES") }'; }

cores=$(nproc)
echo "ruseng-cli end to end: $("$cli" --version | tr '\n' ' ')"
echo "cores: $cores; $runs runs each, median; $(command -v hyperfine >/dev/null && echo hyperfine || echo 'timed loop')"
echo

for encoding in utf-8 windows-1251; do
  block=$work/block.utf8
  [ "$encoding" = windows-1251 ] && block=$work/block.cp1251
  file=$work/text.$encoding
  copies=$(make_file "$block" "$file")
  bytes=$(stat -c %s "$file")
  check_counts "$block" "$file" "$copies" "$encoding"
  check_counts "$block" "$file" "$copies" "$encoding" -j 1
  # Written back, dropped from the page cache and read into it again: so no
  # writeback runs while it is timed, and it sits in the cache as a file read
  # from disk does (a file just written in small appends is held in small
  # pages, which cost a mapping reader several times as much to map).
  sync "$file"
  dd if="$file" iflag=nocache count=0 status=none
  cat "$file" >/dev/null

  wc_time=$(time_command wc -l "$file")
  one_time=$(time_command "$cli" -j 1 "$file")
  all_time=$(time_command "$cli" "$file")
  one_ratio=$(ratio "$one_time" "$wc_time")
  all_ratio=$(ratio "$all_time" "$wc_time")
  echo "$encoding, $((bytes >> 20)) MiB ($copies copies of a $(stat -c %s "$block")-byte block), counts checked"
  printf '  %-22s %6s GB/s\n' "wc -l" "$(gbps "$bytes" "$wc_time")"
  printf '  %-22s %6s GB/s  %5sx wc -l  (target 1.3x: %s)\n' "ruseng-cli -j 1" \
    "$(gbps "$bytes" "$one_time")" "$one_ratio" "$(meets "$one_ratio" 1.3)"
  if [ "$cores" -ge 4 ]; then
    all_target="(target 3x: $(meets "$all_ratio" 3))"
  else
    all_target="(no target under 4 cores)"
  fi
  printf '  %-22s %6s GB/s  %5sx wc -l  %s\n' "ruseng-cli ($cores cores)" \
    "$(gbps "$bytes" "$all_time")" "$all_ratio" "$all_target"
  rm -f "$file"
done
echo

# Peak memory on 5 GiB: a sparse file of zeros, on all cores.
sparse=$work/sparse.bin
truncate -s 5G "$sparse"
if [ -x /usr/bin/time ]; then
  rss_kib=$(/usr/bin/time -f %M "$cli" "$sparse" 2>&1 >/dev/null | tail -1)
else
  # Polls the high-water mark while it runs.
  "$cli" "$sparse" >/dev/null &
  pid=$!
  rss_kib=0
  while kill -0 "$pid" 2>/dev/null; do
    hwm=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$hwm" ] && rss_kib=$hwm
    sleep 0.01
  done
  wait "$pid"
fi
echo "peak memory on 5 GiB (sparse, all cores): $((rss_kib >> 10)) MiB" \
  "(target < 64 MiB: $([ "$rss_kib" -lt $((64 << 10)) ] && echo meets || echo MISSES))"
