#!/usr/bin/env bash
# cli_end_to_end.sh [RUSENG_CLI]
# End-to-end throughput of ruseng-cli on about 1 GiB files in the page cache,
# against GNU wc -l on the same file in the same run: real Russian text in
# UTF-8 (the corpus of russian_corpus.sh, repeated), synthetic mixed
# Russian-English text in UTF-8 and in Windows-1251; then its peak memory on
# 5 GiB of the real text; -j 1 beside a read(2) byte-sum ceiling (read_sum,
# built beside the program); then line by line (a record per line, the filter
# by share) on the real text, and the peak memory on one line of 1 GiB. The
# counts are checked before anything is timed.
#   RUSENG_BENCH_CORPUS      the corpus file (built here when unset)
#   RUSENG_BENCH_CLI_MIB     the size of the timed files in MiB (1024)
#   RUSENG_BENCH_CLI_RUNS    timed runs per figure (10)
#   RUSENG_BENCH_CLI_MEMORY_MIB  the size of the memory file in MiB (5120)
#   RUSENG_BENCH_FIGURES     a file that every figure is added to, for the
#                            speed table (figures_table.sh)
# Uses hyperfine when it is installed, otherwise a loop of timed runs (the
# median is reported); peak memory with /usr/bin/time when it is installed.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cli=${1:-build/cli/ruseng-cli}
size_mib=${RUSENG_BENCH_CLI_MIB:-1024}
runs=${RUSENG_BENCH_CLI_RUNS:-10}
memory_mib=${RUSENG_BENCH_CLI_MEMORY_MIB:-5120}
[ -x "$cli" ] || { echo "no ruseng-cli at $cli" >&2; exit 2; }
cli=$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli")

work=$(mktemp -d "${TMPDIR:-/tmp}/ruseng-cli-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# One block of synthetic text; it ends with a line break, so copies of it
# count as the block times the number of copies.
cat >"$work/block.utf8" <<'EOF'
Привет, мир! Hello, world. Это проверка: сколько букв русских, а сколько English letters.
The quick brown fox jumps over the lazy dog; съешь же ещё этих мягких французских булок, да выпей чаю.
Цифры 0123456789 и знаки +-*/()\^ = 100%; e-mail: test@example.com, "кавычки" и 'quotes'.
Строка с табуляцией	и пробелами   в конце   
EOF
iconv -f UTF-8 -t WINDOWS-1251 "$work/block.utf8" >"$work/block.cp1251"

# The real text is one block too: the corpus ends with a line break and
# starts with a letter, so nothing composes or pairs across copies.
if [ -n "${RUSENG_BENCH_CORPUS:-}" ]; then
  corpus=$RUSENG_BENCH_CORPUS
  corpus_line="real Russian text: $("$here/russian_corpus.sh" --describe "$corpus")"
else
  corpus=$work/russian.utf8
  corpus_line=$("$here/russian_corpus.sh" "$corpus")
fi

# Writes COPIES copies of a block into FILE, from doublings of the block put
# together by the bits of the count.
repeat_block() {
  local block=$1 copies=$2 file=$3 power=$work/power bit=1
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
}

# Writes as many copies of a block into FILE as fit within SIZE_MIB; prints
# the count. The copies go in chunks of up to 64 MiB, so that the disk holds
# little more than the file while it is made.
make_file() {
  local block=$1 file=$2 limit=$(($3 << 20)) chunk=$work/chunk
  local block_bytes copies per_chunk
  block_bytes=$(stat -c %s "$block")
  copies=$((limit / block_bytes))
  per_chunk=$(((64 << 20) / block_bytes))
  [ "$per_chunk" -ge 1 ] || per_chunk=1
  [ "$per_chunk" -le "$copies" ] || per_chunk=$copies
  repeat_block "$block" "$per_chunk" "$chunk"
  for ((k = 0; k < copies / per_chunk; ++k)); do cat "$chunk"; done >"$file"
  repeat_block "$block" $((copies % per_chunk)) "$chunk"
  cat "$chunk" >>"$file"
  rm -f "$chunk"
  echo "$copies"
}

# Writes FILE back, drops it from the page cache and reads it into it again:
# so no writeback runs while it is timed, and it sits in the cache as a file
# read from disk does (a file just written in small appends is held in small
# pages, which cost a mapping reader several times as much to map).
settle_in_cache() {
  sync "$1"
  dd if="$1" iflag=nocache count=0 status=none
  cat "$1" >/dev/null
}

# The value of a JSON field of ruseng-cli's one-line output.
field() { sed -E "s/.*\"$1\":(\"?)([^,\"}]*).*/\2/" <<<"$2"; }

# Sets `expected` to the counts (eng rus znak mathz probel) of a block read
# as MODE (utf-8, windows-1251 or as-is), from reference_census.pl, which
# uses no RUS/ENG code, after checking them against ruseng-cli's own count
# of the block through its decoding road (--mixed, one thread).
declare -A block_counts
counts_of_block() {
  local block=$1 mode=$2 key="$1 $2" reference one one_counts="" options=() name
  if [ -z "${block_counts[$key]:-}" ]; then
    reference=$("$here/reference_census.pl" "$mode" <"$block")
    case $mode in
      as-is) options=(--as-is) ;;
      *) options=(--from="$mode") ;;
    esac
    # The file record, after the records of the mixed words.
    # --mixed exits 1 when the block holds no mixed word.
    one=$({ "$cli" --mixed --json "${options[@]}" "$block" || [ $? -eq 1 ]; } |
      grep '^{"type":"file"')
    for name in eng rus znak mathz probel; do
      one_counts+="$(field "$name" "$one") "
    done
    [ "${one_counts% }" = "$reference" ] || {
      echo "FAIL: $block as $mode: ruseng-cli counts ${one_counts% }, the reference $reference" >&2
      exit 1
    }
    block_counts[$key]=$reference
  fi
  read -r -a expected <<<"${block_counts[$key]}"
}

# Checks ruseng-cli's JSON output for a file of COPIES copies of a block
# against the block's counts times COPIES, and the encoding it names.
check_output() {
  local block=$1 mode=$2 copies=$3 encoding=$4 whole=$5 got k=0 name
  counts_of_block "$block" "$mode"
  [ "$(field encoding "$whole")" = "$encoding" ] || {
    echo "FAIL: read as $(field encoding "$whole"), not $encoding ($copies copies of $block)" >&2
    exit 1
  }
  for name in eng rus znak mathz probel; do
    got=$(field "$name" "$whole")
    [ "$got" = $((expected[k] * copies)) ] || {
      echo "FAIL: $name is $got, expected $((expected[k] * copies)) ($copies copies of $block)" >&2
      exit 1
    }
    k=$((k + 1))
  done
}

# Runs ruseng-cli --json with the given options on FILE and checks the counts.
check_counts() {
  local block=$1 mode=$2 file=$3 copies=$4 encoding=$5
  shift 5
  check_output "$block" "$mode" "$copies" "$encoding" "$("$cli" --json "$@" "$file")"
}

# The median wall time in seconds of running the command $runs times.
time_command() {
  if command -v hyperfine >/dev/null; then
    # Its warnings of outliers would break up the table; the median stands.
    hyperfine -N --warmup 2 --runs "$runs" --export-csv "$work/times.csv" --style none "$*" \
      >/dev/null 2>"$work/hyperfine.log" || { cat "$work/hyperfine.log" >&2; exit 1; }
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
# "met" or "MISSED" for a figure against the least value it should reach.
at_least() { awk -v r="$1" -v t="$2" 'BEGIN { print (r >= t ? "met" : "MISSED") }'; }
# The same for a range: a figure above it is no fault, only worth a look.
within() {
  awk -v r="$1" -v lo="$2" -v hi="$3" \
    'BEGIN { print (r < lo ? "MISSED" : r > hi ? "met, above the range" : "met") }'
}

# The ratio of the times of a command (after FILE) and of wc -l FILE, the
# two run in turns $runs times after one warm-up each: the median of the
# pairs' ratios, and the command's median time in seconds.
paired_ratio() {
  local input=$1
  shift
  local ratios=() times=() k start middle end
  wc -l "$input" >/dev/null
  "$@" "$input" >/dev/null
  for ((k = 0; k < runs; ++k)); do
    start=$(date +%s%N)
    wc -l "$input" >/dev/null
    middle=$(date +%s%N)
    "$@" "$input" >/dev/null
    end=$(date +%s%N)
    ratios+=("$(awk -v a=$((end - middle)) -v b=$((middle - start)) 'BEGIN { printf "%.3f", a / b }')")
    times+=("$(awk -v a=$((end - middle)) 'BEGIN { printf "%.6f", a / 1e9 }')")
  done
  local median_ratio median_time
  median_ratio=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ t[NR] = $1 } END { printf "%.2f", t[int((NR + 1) / 2)] }')
  median_time=$(printf '%s\n' "${times[@]}" | sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')
  echo "$median_ratio $median_time"
}
# "met" or "MISSED" for a ratio of times against the most it may be.
at_most() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t ? "met" : "MISSED") }'; }

summary=()
# Prints a figure's line and keeps it for the summary: what, the figure, its
# target, the verdict.
# With RUSENG_BENCH_FIGURES set, the figure is also added to that file for
# the speed table (figures_table.sh), under its summary line's label.
report() {
  printf '  %-34s %s  (target %s: %s)\n' "$1" "$2" "$3" "$4"
  summary+=("$(printf '  %-56s %-26s %-10s %s' "$5" "$2" "$3" "$4")")
  [ -z "${RUSENG_BENCH_FIGURES:-}" ] ||
    printf '%s\t%s\t%s\t%s\t\n' "$5" "$(tr -s ' ' <<<"$2" | sed 's/^ //')" "$3" "$4" >>"$RUSENG_BENCH_FIGURES"
}

cores=$(nproc)
echo "ruseng-cli end to end: $("$cli" --version | tr '\n' ' ')"
echo "cores: $cores; $runs runs each, median; $(command -v hyperfine >/dev/null && echo hyperfine || echo 'timed loop')"
echo "cpu: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')," \
  "vector units: $(grep -m1 '^flags' /proc/cpuinfo | grep -o -w -E 'sse2|avx2|avx512[a-z]*' | sort -u | tr '\n' ' ')"
echo "$corpus_line"

# One timed file: NAME BLOCK MODE (as counts_of_block reads the block)
# ENCODING (as ruseng-cli should name it), then the figures to take, each
# "LABEL|TARGET|OPTIONS...": TARGET is "N" (at least N x wc -l), "LO-HI" (a
# range) or "cores N" (at least N x on 4 cores or more).
run_file() {
  local name=$1 block=$2 mode=$3 encoding=$4
  shift 4
  local file=$work/timed copies bytes wc_time
  copies=$(make_file "$block" "$file" "$size_mib")
  bytes=$(stat -c %s "$file")
  for figure in "$@"; do
    IFS='|' read -r label target options <<<"$figure"
    if [[ " $options " == *" --as-is "* ]]; then
      # shellcheck disable=SC2086 # the options are words
      check_counts "$block" as-is "$file" "$copies" as-is $options
    else
      # shellcheck disable=SC2086
      check_counts "$block" "$mode" "$file" "$copies" "$encoding" $options
    fi
  done
  settle_in_cache "$file"

  echo
  echo "$name, $((bytes >> 20)) MiB ($copies copies of a $(stat -c %s "$block")-byte block), counts checked"
  wc_time=$(time_command wc -l "$file")
  printf '  %-34s %6s GB/s\n' "wc -l" "$(gbps "$bytes" "$wc_time")"
  for figure in "$@"; do
    IFS='|' read -r label target options <<<"$figure"
    local time r verdict shown
    # shellcheck disable=SC2086
    time=$(time_command "$cli" $options "$file")
    r=$(ratio "$time" "$wc_time")
    case $target in
      cores\ *)
        shown=">= ${target#cores }x"
        if [ "$cores" -ge 4 ]; then verdict=$(at_least "$r" "${target#cores }"); else verdict="none under 4 cores"; fi
        ;;
      *-*) shown="${target}x"; verdict=$(within "$r" "${target%-*}" "${target#*-}") ;;
      *) shown=">= ${target}x"; verdict=$(at_least "$r" "$target") ;;
    esac
    report "$label" "$(printf '%6s GB/s %5sx wc -l' "$(gbps "$bytes" "$time")" "$r")" "$shown" "$verdict" \
      "$label, $name"
  done
  rm -f "$file"
}

run_file "real Russian UTF-8" "$corpus" utf-8 utf-8 \
  "ruseng-cli -j 1|1.0|-j 1" \
  "ruseng-cli ($cores cores)|cores 4|"
run_file "synthetic mixed UTF-8" "$work/block.utf8" utf-8 utf-8 \
  "ruseng-cli -j 1|1.3|-j 1" \
  "ruseng-cli ($cores cores)|cores 3|"
run_file "synthetic Windows-1251" "$work/block.cp1251" windows-1251 windows-1251 \
  "ruseng-cli -j 1|1.5-2.5|-j 1" \
  "ruseng-cli --as-is -j 1|1.5-2.5|--as-is -j 1" \
  "ruseng-cli ($cores cores)|cores 3|"

# The census beside the read(2) byte-sum ceiling (read_sum: the file read
# into one buffer of 128 KiB and its bytes summed; with -j N, pieces of
# 8 MiB on N threads, each into its own buffer), each pair timed in turns on
# the same file of the real text: on one thread beside wc -l and the
# one-thread ceiling, on all cores beside the all-core ceiling.
read_sum=${RUSENG_BENCH_READ_SUM:-$(dirname "$cli")/../bench/read_sum}
# The median ratio of the times of two commands run in turns $runs times,
# after one warm-up each: "BASE ARGS" "COMMAND ARGS" (split at spaces).
ratio_in_turns() {
  local base=($1) command=($2) ratios=() k start middle end
  "${base[@]}" >/dev/null
  "${command[@]}" >/dev/null
  for ((k = 0; k < runs; ++k)); do
    start=$(date +%s%N)
    "${base[@]}" >/dev/null
    middle=$(date +%s%N)
    "${command[@]}" >/dev/null
    end=$(date +%s%N)
    ratios+=("$(awk -v a=$((end - middle)) -v b=$((middle - start)) 'BEGIN { printf "%.3f", a / b }')")
  done
  printf '%s\n' "${ratios[@]}" | sort -g | awk '{ t[NR] = $1 } END { printf "%.2f", t[int((NR + 1) / 2)] }'
}
if [ -x "$read_sum" ]; then
  echo
  file=$work/ceiling
  copies=$(make_file "$corpus" "$file" "$size_mib")
  bytes=$(stat -c %s "$file")
  check_counts "$corpus" utf-8 "$file" "$copies" utf-8 -j 1
  [ "$("$read_sum" -j "$cores" "$file")" = "$("$read_sum" "$file")" ] || {
    echo "FAIL: read_sum -j $cores and read_sum disagree on $file" >&2
    exit 1
  }
  settle_in_cache "$file"
  echo "real Russian UTF-8, $((bytes >> 20)) MiB, counts checked, beside wc -l and $read_sum"
  r=$(ratio_in_turns "wc -l $file" "$cli -j 1 $file")
  report "ruseng-cli -j 1 / wc -l" "$(printf '%5sx the time' "$r")" "<= 1.0x" "$(at_most "$r" 1.0)" \
    "ruseng-cli -j 1 / wc -l, real Russian UTF-8"
  r=$(ratio_in_turns "$read_sum $file" "$cli -j 1 $file")
  report "ruseng-cli -j 1 / read(2) sum" "$(printf '%5sx the time' "$r")" "<= 1.3x" "$(at_most "$r" 1.3)" \
    "ruseng-cli -j 1 / read(2) byte-sum ceiling, real Russian UTF-8"
  r=$(ratio_in_turns "$read_sum -j $cores $file" "$cli -j $cores $file")
  report "ruseng-cli -j $cores / read(2) sum -j $cores" "$(printf '%5sx the time' "$r")" "<= 1.5x" \
    "$(at_most "$r" 1.5)" "ruseng-cli all cores / all-core read(2) byte-sum ceiling, real Russian UTF-8"
  # By size, on one thread: below 64 MiB the file is copied out with read(2),
  # from 64 MiB on read from its mapping; each beside the ceiling on the
  # same bytes, so that a step between the two roads shows.
  for size in 2 16 64 256; do
    # Whole lines, so that no character is cut.
    head -c $((size << 20)) "$file" | head -n -1 >"$file.$size"
    settle_in_cache "$file.$size"
    r=$(ratio_in_turns "$read_sum $file.$size" "$cli -j 1 $file.$size")
    printf '  %-34s %5sx the time\n' "ruseng-cli -j 1 / read(2) sum, $size MiB" "$r"
    rm -f "$file.$size"
  done
  rm -f "$file"
fi

# --mixed on the real text beside the census without it, both on one core.
# Checked first: the counts, and as many mixed words as the corpus holds
# times the copies (the corpus ends with a line break, so no word spans two).
echo
file=$work/mixed
copies=$(make_file "$corpus" "$file" "$size_mib")
bytes=$(stat -c %s "$file")
whole=$("$cli" --mixed --json -j 1 "$file" | grep '^{"type":"file"')
check_output "$corpus" utf-8 "$copies" utf-8 "$whole"
per_copy=$(field mixed_words "$("$cli" --mixed --json "$corpus" | grep '^{"type":"file"')")
[ "$(field mixed_words "$whole")" = $((per_copy * copies)) ] || {
  echo "FAIL: --mixed finds $(field mixed_words "$whole") words, expected $((per_copy * copies))" >&2
  exit 1
}
settle_in_cache "$file"
echo "--mixed on real Russian UTF-8, $((bytes >> 20)) MiB ($copies copies, $per_copy words each), checked"
# The two in turns, as paired_ratio runs a command beside wc -l.
"$cli" -j 1 "$file" >/dev/null
"$cli" --mixed -j 1 "$file" >/dev/null
mixed_ratios=() census_times=() mixed_times=()
for ((k = 0; k < runs; ++k)); do
  start=$(date +%s%N)
  "$cli" -j 1 "$file" >/dev/null
  middle=$(date +%s%N)
  "$cli" --mixed -j 1 "$file" >/dev/null
  end=$(date +%s%N)
  mixed_ratios+=("$(awk -v a=$((end - middle)) -v b=$((middle - start)) 'BEGIN { printf "%.3f", a / b }')")
  census_times+=("$(awk -v a=$((middle - start)) 'BEGIN { printf "%.6f", a / 1e9 }')")
  mixed_times+=("$(awk -v a=$((end - middle)) 'BEGIN { printf "%.6f", a / 1e9 }')")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }
census_time=$(median "${census_times[@]}")
mixed_time=$(median "${mixed_times[@]}")
r=$(printf '%.2f' "$(median "${mixed_ratios[@]}")")
printf '  %-34s %6s GB/s\n' "ruseng-cli -j 1" "$(gbps "$bytes" "$census_time")"
report "ruseng-cli --mixed -j 1" "$(printf '%6s GB/s %5sx the plain run' "$(gbps "$bytes" "$mixed_time")" "$r")" \
  "<= 2x" "$(at_most "$r" 2)" "ruseng-cli --mixed -j 1 / -j 1, real Russian UTF-8"
# Its peak memory, on one core and on all.
for options in "--mixed -j 1" "--mixed"; do
  label="ruseng-cli $options"
  [[ $options == *"-j 1"* ]] || label="$label ($cores cores)"
  if [ -x /usr/bin/time ]; then
    # shellcheck disable=SC2086
    /usr/bin/time -f %M -o "$work/rss" "$cli" $options "$file" >/dev/null
    rss_kib=$(tail -1 "$work/rss")
    verdict=$([ "$rss_kib" -lt $((64 << 10)) ] && echo met || echo MISSED)
    report "$label" "$(printf '%6d MiB peak' $((rss_kib >> 10)))" "< 64 MiB" "$verdict" \
      "$label, peak memory, $((bytes >> 20)) MiB real text"
  fi
done
rm -f "$file"

# Line by line on the real text: a record per line, and the filter by share,
# beside wc -l. Checked first: the records' letters add up to the counts of
# the whole file (a line break adds none), and the filter prints as many
# lines as --count says pass, each of them passing again.
echo
file=$work/lines
copies=$(make_file "$corpus" "$file" "$size_mib")
bytes=$(stat -c %s "$file")
whole=$("$cli" --json "$file")
check_output "$corpus" utf-8 "$copies" utf-8 "$whole"
sums=$("$cli" --per-line --json --total=never "$file" |
  awk -F'[:,]' '/^\{"type":"line"/ { for (i = 1; i < NF; ++i) { if ($i == "\"eng\"") e += $(i + 1); if ($i == "\"rus\"") r += $(i + 1) } }
    END { printf "%d %d", e, r }')
[ "$sums" = "$(field eng "$whole") $(field rus "$whole")" ] || {
  echo "FAIL: the records' letters add up to $sums, the file has $(field eng "$whole") $(field rus "$whole")" >&2
  exit 1
}
passing=$("$cli" --min-share=50 --count "$file")
[ "$("$cli" --min-share=50 "$file" | wc -l)" = "$passing" ] &&
  [ "$("$cli" --min-share=50 "$file" | "$cli" --from=utf-8 --min-share=50 -v --count)" = 0 ] || {
  echo "FAIL: the filter's lines are not the $passing lines that pass" >&2
  exit 1
}
settle_in_cache "$file"
lines=$(wc -l <"$file")
echo "line by line, real Russian UTF-8, $((bytes >> 20)) MiB, $lines lines of $((bytes / lines)) bytes" \
  "on average ($passing with 50 % or more), checked"
# The same text in Windows-1251, less the few characters it has no byte
# for; its filter checked as the UTF-8 one is.
file_1251=$work/lines.cp1251
iconv -c -f UTF-8 -t WINDOWS-1251 "$file" >"$file_1251" || true
passing_1251=$("$cli" --min-share=50 --count "$file_1251")
[ "$("$cli" --min-share=50 "$file_1251" | wc -l)" = "$passing_1251" ] || {
  echo "FAIL: the Windows-1251 filter's lines are not the $passing_1251 lines that pass" >&2
  exit 1
}
settle_in_cache "$file_1251"
# Each figure is the time of ruseng-cli over that of wc -l on the same file,
# the two run in turns, the median of the pairs' ratios.
for figure in "--per-line --json -j 1|5" "--min-share=50 -j 1|3" "--min-share=50 --count -j 1|2.5" \
  "--from=utf-8 --min-share=50 -j 1|3" "--min-share=50 ($cores cores)|0.5|--min-share=50" \
  "--per-line --json ($cores cores)||--per-line --json"; do
  IFS='|' read -r label target options <<<"$figure"
  [ -n "$options" ] || options=$label
  for encoding in utf-8 windows-1251; do
    input=$file what="real text" limit=$target
    if [ $encoding = windows-1251 ]; then
      input=$file_1251 what="real text in Windows-1251"
      # shellcheck disable=SC2001
      options_now=$(sed 's/--from=utf-8/--from=windows-1251/' <<<"$options")
      [ -n "$target" ] && limit=$(awk -v t="$target" 'BEGIN { printf "%.2f", t * 1.2 }')
    else
      options_now=$options
    fi
    # shellcheck disable=SC2086
    read -r r seconds < <(paired_ratio "$input" "$cli" $options_now)
    shown="none" verdict="-"
    if [ -n "$limit" ]; then
      shown="<= ${limit}x"
      verdict=$(at_most "$r" "$limit")
      [[ $label == *cores* && $cores -lt 4 ]] && verdict="none under 4 cores"
    fi
    report "$label, $encoding" "$(printf '%6s GB/s %5sx wc -l time' "$(gbps "$bytes" "$seconds")" "$r")" \
      "$shown" "$verdict" "ruseng-cli $label, $what"
  done
done
# The peak memory of ruseng-cli in each mode given, on $file, against 64 MiB;
# WHAT names the file in the summary.
peak_memory() {
  local what=$1 options label rss_kib verdict
  shift
  [ -x /usr/bin/time ] || return 0
  for options in "$@"; do
    label="ruseng-cli $options"
    [[ $options == *"-j 1"* ]] || label="$label ($cores cores)"
    # shellcheck disable=SC2086
    /usr/bin/time -f %M -o "$work/rss" "$cli" $options "$file" >/dev/null
    rss_kib=$(tail -1 "$work/rss")
    verdict=$([ "$rss_kib" -lt $((64 << 10)) ] && echo met || echo MISSED)
    report "$label" "$(printf '%6d MiB peak' $((rss_kib >> 10)))" "< 64 MiB" "$verdict" \
      "$label, peak memory, $what"
  done
}

# Peak memory in every record mode, on the same file.
peak_memory "$((bytes >> 20)) MiB in lines" "--per-line --json -j 1" "--per-line --json" \
  "--min-share=50 -j 1" "--min-share=50" "--min-share=50 --count -j 1" "-z --per-line -j 1" \
  "--max-share=20 -v"
rm -f "$file" "$file_1251"

# One line of 1 GiB: the real text with its line ends made spaces. Its
# record and the filter that prints it whole, in peak memory.
echo
tr '\r\n' '  ' <"$corpus" >"$work/one-line.block"
file=$work/one-line
copies=$(make_file "$work/one-line.block" "$file" "$size_mib")
bytes=$(stat -c %s "$file")
records=$("$cli" --per-line --json "$file" | grep -c '^{"type":"line"')
[ "$records" = 1 ] || { echo "FAIL: $records records of one line" >&2; exit 1; }
settle_in_cache "$file"
echo "one line of $((bytes >> 20)) MiB of real Russian UTF-8, one record checked"
peak_memory "one line of $((bytes >> 20)) MiB" "--per-line --json -j 1" "--per-line --json" \
  "--min-share=0 -j 1" "--min-share=0"
rm -f "$file" "$work/one-line.block"

# Peak memory on 5 GiB of real text, written out in full and read back into
# the page cache, so that the reader maps cached file pages as it does for
# any large file. (A sparse file of the same size showed about half of
# this on all cores: its holes come into the page cache otherwise than data
# read from disk, so it understates the peak.) Beside the peak, the largest resident sizes seen while it runs, from
# /proc/PID/smaps every 20 ms: the input file's mapping, other files (the
# program and its libraries) and anonymous memory.
echo
file=$work/memory
need_kib=$(((memory_mib + 1024) << 10))
free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -lt "$need_kib" ]; then
  echo "peak memory: skipped, $((free_kib >> 20)) GiB free on $(df -P "$work" | awk 'NR == 2 { print $6 }'), $((need_kib >> 20)) GiB needed"
  summary+=("$(printf '  %-56s %s' "peak memory, ${memory_mib} MiB of real text" "skipped: no disk space")")
else
  copies=$(make_file "$corpus" "$file" "$memory_mib")
  bytes=$(stat -c %s "$file")
  settle_in_cache "$file"
  gib=$(awk -v b="$bytes" 'BEGIN { printf "%.2f", b / 2^30 }')
  echo "peak memory, $gib GiB of real Russian UTF-8" \
    "($copies copies, $(du -m "$file" | cut -f1) MiB on disk, in the page cache), counts checked"
  for options in "" "-j 1"; do
    label="ruseng-cli ($cores cores)"
    [ -n "$options" ] && label="ruseng-cli $options"
    # shellcheck disable=SC2086
    if [ -x /usr/bin/time ]; then
      /usr/bin/time -f %M -o "$work/rss" "$cli" --json $options "$file" >"$work/out.json"
      rss_kib=$(tail -1 "$work/rss")
    else
      # Polls the high-water mark while it runs.
      "$cli" --json $options "$file" >"$work/out.json" &
      pid=$!
      rss_kib=0
      while kill -0 "$pid" 2>/dev/null; do
        hwm=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
        [ -n "$hwm" ] && rss_kib=$hwm
        sleep 0.01
      done
      wait "$pid"
    fi
    check_output "$corpus" utf-8 "$copies" utf-8 "$(cat "$work/out.json")"

    # shellcheck disable=SC2086
    "$cli" $options "$file" >/dev/null &
    pid=$!
    mapped=0 other=0 anon=0
    while kill -0 "$pid" 2>/dev/null; do
      read -r m o a < <(awk -v path="$file" '
        /^[0-9a-f]+-[0-9a-f]+ / { name = $6 }
        /^Rss:/ { if (name == path) m += $2; else if (name ~ /^\//) o += $2; else a += $2 }
        END { print m + 0, o + 0, a + 0 }' "/proc/$pid/smaps" 2>/dev/null || echo "0 0 0")
      [ "$m" -gt "$mapped" ] && mapped=$m
      [ "$o" -gt "$other" ] && other=$o
      [ "$a" -gt "$anon" ] && anon=$a
      sleep 0.02
    done
    wait "$pid"
    verdict=$([ "$rss_kib" -lt $((64 << 10)) ] && echo met || echo MISSED)
    report "$label" "$(printf '%6d MiB peak' $((rss_kib >> 10)))" "< 64 MiB" "$verdict" \
      "$label, peak memory, $gib GiB real text"
    printf '  %-34s input mapping %d MiB, other files %d MiB, anonymous %d MiB\n' "" \
      $((mapped >> 10)) $((other >> 10)) $((anon >> 10))
  done
  rm -f "$file"
fi

echo
echo "Summary"
printf '  %-56s %-26s %-10s %s\n' "figure" "value" "target" "verdict"
printf '%s\n' "${summary[@]}"
