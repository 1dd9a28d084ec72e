#!/usr/bin/env bash
# corpus_bench.sh RUSENG_CLI CORPUS DATA_DIR
# ruseng-cli on corpora, beside baselines timed in the same run:
#   - 100,000 files of about 4 KiB of real Russian text, one process with
#     --files0-from, on all cores and at -j 1, against xargs -0 wc -l;
#   - 1 GiB of the real text compressed with zstd and with gzip, at -j 1 and
#     on all cores, against zstd -dc and gzip -dc;
#   - 16 zstd files on all cores against zstd -dc over them one after another;
#   - a walk (-r) of 100,000 small files under .gitignore files, against
#     rg --files piped into --files0-from=- (timed in turns);
#   - the peak memory of a walk (-r) over a million files.
# The data is made once in DATA_DIR and kept for later runs. Counts are
# checked against wc and the plain file before anything is timed.
#   RUSENG_BENCH_CORPUS_RUNS   timed runs per figure (5)
#   RUSENG_BENCH_WALK_FILES    files of the walk (1000000)
#   RUSENG_BENCH_FIGURES       a file that the figures of the speed table
#                              (figures_table.sh) are added to, one a line
#                              (none when unset)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cli=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
corpus=$2
data=$3
runs=${RUSENG_BENCH_CORPUS_RUNS:-5}
walk_files=${RUSENG_BENCH_WALK_FILES:-1000000}
mkdir -p "$data"
summary=()

# The median wall time of a command line, in seconds.
time_of() {
  hyperfine -N --warmup 1 --runs "$runs" --export-csv "$data/times.csv" --style none "$1" \
    >/dev/null 2>"$data/hyperfine.log" || { cat "$data/hyperfine.log" >&2; exit 1; }
  awk -F, 'NR == 2 { print $4 }' "$data/times.csv"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# Seconds that one run of a command line takes.
seconds_of() {
  local start end
  start=$(date +%s%N)
  bash -c "$1" >/dev/null
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }'
}
# Two command lines timed in turns, A then B, RUNS times after a warm-up of
# each: "median B / median A, median A, median B", so that both meet the
# same load on a shared machine.
paired() {
  local a b k as=() bs=()
  seconds_of "$1" >/dev/null
  seconds_of "$2" >/dev/null
  for ((k = 0; k < runs; ++k)); do
    as+=("$(seconds_of "$1")")
    bs+=("$(seconds_of "$2")")
  done
  a=$(printf '%s\n' "${as[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  b=$(printf '%s\n' "${bs[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  echo "$(ratio "$b" "$a") $a $b"
}
field() { sed -E "s/.*\"$1\":(\"?)([^,\"}]*).*/\2/" <<<"$2"; }
# A figure for the speed table: KEY VALUE TARGET VERDICT PEAK, tab-separated.
figure() {
  [ -n "${RUSENG_BENCH_FIGURES:-}" ] || return 0
  printf '%s\t%s\t%s\t%s\t%s\n' "$@" >>"$RUSENG_BENCH_FIGURES"
}
# "met" or "MISSED" for a ratio against the most it may be.
at_most() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t ? "met" : "MISSED") }'; }
# The peak memory of one run of a command line, in MiB.
peak_of() {
  /usr/bin/time -f %M -o "$data/rss" bash -c "$1" >/dev/null
  awk '{ printf "%.1f", $1 / 1024 }' "$data/rss"
}
check() {  # WHAT EXPECTED ACTUAL
  [ "$2" = "$3" ] || { echo "FAIL: $1: expected $2, got $3" >&2; exit 1; }
}

# 100,000 files of whole lines of the corpus, about 4 KiB each.
small=$data/small
if [ ! -f "$small/.done" ]; then
  rm -rf "$small"
  mkdir -p "$small"
  perl -e '
    my ($corpus, $dir) = @ARGV;
    open(my $in, "<:raw", $corpus) or die;
    my @lines = <$in>;
    my ($line, $file) = (0, 0);
    while ($file < 100000) {
      my $text = "";
      while (length($text) < 4096) { $text .= $lines[$line]; $line = ($line + 1) % @lines; }
      my $sub = sprintf("%s/%03d", $dir, $file / 1000);
      mkdir $sub unless -d $sub;
      open(my $out, ">:raw", sprintf("%s/%05d.txt", $sub, $file)) or die;
      print $out $text;
      close $out;
      ++$file;
    }' "$corpus" "$small"
  find "$small" -name '*.txt' -print0 | sort -z >"$data/small.list"
  touch "$small/.done"
fi
cat "$data/small.list" | xargs -0 cat >/dev/null  # into the page cache
# The counts of the first thousand files against the independent reference
# on them put together (whole lines each, so nothing pairs or composes
# across them), and the number of all.
head -z -n 1000 "$data/small.list" >"$data/small.head"
reference=$(xargs -0 cat <"$data/small.head" | "$here/reference_census.pl" utf-8)
got=$("$cli" --json --total=only --files0-from="$data/small.head")
check "100,000 files: counts of the first 1000" "$reference" \
  "$(for f in eng rus znak mathz probel; do printf '%s ' "$(field $f "$got")"; done | sed 's/ $//')"
check "100,000 files: files" 100000 \
  "$(field files "$("$cli" --json --total=only --files0-from="$data/small.list")")"
xargs_time=$(time_of "bash -c 'xargs -0 wc -l <$data/small.list'")
all_time=$(time_of "$cli --json --files0-from=$data/small.list")
one_time=$(time_of "$cli -j 1 --json --files0-from=$data/small.list")
summary+=("100,000 x 4 KiB, all cores ($(nproc)) / xargs -0 wc -l | $(ratio "$xargs_time" "$all_time") x ($all_time s vs $xargs_time s) | >= 3")
summary+=("100,000 x 4 KiB, -j 1 / xargs -0 wc -l | $(ratio "$xargs_time" "$one_time") x ($one_time s) | >= 1")
# Beside ripgrep counting the lines of the same files on all cores, in turns.
# Then their CPU time and peak memory, the medians of runs in turns.
usage_of() {  # "CPU seconds (user + system) and peak MiB" of one run
  /usr/bin/time -f '%U %S %M' -o "$data/usage" bash -c "$1" >/dev/null
  awk '{ printf "%.2f %.1f", $1 + $2, $3 / 1024 }' "$data/usage"
}
if command -v rg >/dev/null; then
  rg_small="rg -c --no-messages '' $small"
  cli_small="$cli --json --files0-from=$data/small.list"
  read -r r rg_time all_time < <(paired "$rg_small" "$cli_small")
  rg_usage=() cli_usage=()
  for ((k = 0; k < runs; ++k)); do
    rg_usage+=("$(usage_of "$rg_small")")
    cli_usage+=("$(usage_of "$cli_small")")
  done
  column_median() {  # COLUMN ROWS...
    local c=$1
    shift
    printf '%s\n' "$@" | awk -v c="$c" '{ print $c }' | sort -g |
      awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
  }
  summary+=("100,000 x 4 KiB, all cores / rg -c '' | $r x the time ($all_time s vs $rg_time s); CPU $(column_median 1 "${cli_usage[@]}") s vs $(column_median 1 "${rg_usage[@]}") s; peak $(column_median 2 "${cli_usage[@]}") MiB vs $(column_median 2 "${rg_usage[@]}") MiB | <= 1.0")
  figure small-files "${r}x the time ($all_time s vs $rg_time s)" "<= 1.0x" "$(at_most "$r" 1.0)" \
    "$(column_median 2 "${cli_usage[@]}") MiB (rg $(column_median 2 "${rg_usage[@]}") MiB)"
fi

# 1 GiB of the corpus, compressed with zstd and gzip.
big=$data/big.txt
if [ ! -f "$data/big.done" ]; then
  : >"$big"
  while [ "$(stat -c %s "$big")" -lt $((1 << 30)) ]; do cat "$corpus" >>"$big"; done
  zstd -q -f -T0 -3 "$big" -o "$big.zst"
  gzip -1 -c "$big" >"$big.gz"
  touch "$data/big.done"
fi
plain=$("$cli" --json --total=only "$big")
for format in zst gz; do
  got=$("$cli" --json --total=only "$big.$format")
  check "1 GiB .$format: counts" "$(field length "$plain") $(field rus "$plain")" \
    "$(field length "$got") $(field rus "$got")"
  case $format in
    zst) tool=zstd ;;
    gz) tool=gzip ;;
  esac
  # -j 1 and the tool in turns.
  read -r r base one < <(paired "$tool -dc $big.$format" "$cli -j 1 $big.$format")
  all=$(time_of "$cli $big.$format")
  case $format in
    zst) limit=1.15 ;;
    gz) limit=0.45 ;;
  esac
  target="<= $limit"
  summary+=("1 GiB .$format, -j 1 / $tool -dc | $r x the time ($one s vs $base s) | $target")
  figure "$format-j1" "${r}x the time ($one s vs $base s)" "<= ${limit}x" "$(at_most "$r" "$limit")" \
    "$(peak_of "$cli -j 1 $big.$format") MiB"
  summary+=("1 GiB .$format, all cores / $tool -dc | $(ratio "$all" "$base") x the time ($all s) | -")
done

# The 1 GiB in each 8-bit Cyrillic encoding beside the same text in
# Windows-1251, at -j 1, timed in turns. Each is made by iconv, dropping
# what the encoding lacks; its counts are checked against iconv's decoding
# of it counted as UTF-8.
for encoding in windows-1251 koi8-r cp866 iso-8859-5 mac-cyrillic; do
  file=$data/big.$encoding
  [ -f "$file" ] || iconv -c -f UTF-8 -t "$encoding" "$big" >"$file" || true
  got=$("$cli" --json --total=only --from="$encoding" "$file")
  decoded=$(iconv -f "$encoding" -t UTF-8 "$file" | "$cli" --json --total=only --from=utf-8)
  check "1 GiB in $encoding: counts" "$(field length "$decoded") $(field rus "$decoded")" \
    "$(field length "$got") $(field rus "$got")"
done
for encoding in koi8-r cp866 iso-8859-5 mac-cyrillic; do
  read -r r base one < <(paired "$cli -j 1 --from=windows-1251 $data/big.windows-1251" \
    "$cli -j 1 --from=$encoding $data/big.$encoding")
  summary+=("1 GiB in $encoding, -j 1 / the same in windows-1251 | $r x the time ($one s vs $base s) | <= 1.1")
  figure "8-bit-$encoding" "${r}x the time ($one s vs $base s)" "<= 1.1x" "$(at_most "$r" 1.1)" \
    "$(peak_of "$cli -j 1 --from=$encoding $data/big.$encoding") MiB (windows-1251 $(peak_of "$cli -j 1 --from=windows-1251 $data/big.windows-1251") MiB)"
done

# 16 zstd files of 64 MiB each, each another stretch of whole lines of the
# 1 GiB; and 16 of the same stretches with every third file in
# Windows-1251 and every third in KOI8-R (each then shorter, as the 8-bit
# encodings take one byte a letter).
sixteen=$data/sixteen mixed_sixteen=$data/sixteen-mixed
if [ ! -f "$data/sixteen-parts.done" ]; then
  rm -rf "$sixteen" "$mixed_sixteen"
  mkdir -p "$sixteen" "$mixed_sixteen"
  for k in $(seq 0 15); do
    n=$(printf %02d $((k + 1)))
    # Whole lines: the cut line at each end is dropped.
    dd if="$big" bs=1M skip=$((k * 64)) count=64 status=none | sed '1d;$d' >"$data/part.txt"
    zstd -q -f -3 "$data/part.txt" -o "$sixteen/part$n.zst"
    case $((k % 3)) in
      0) encoding=utf-8 ;;
      1) encoding=windows-1251 ;;
      2) encoding=koi8-r ;;
    esac
    iconv -c -f UTF-8 -t "$encoding" "$data/part.txt" | zstd -q -f -3 -o "$mixed_sixteen/part$n.$encoding.zst" || true
  done
  rm "$data/part.txt"
  touch "$data/sixteen-parts.done"
fi
parts=$(ls "$sixteen"/part*.zst | tr '\n' ' ')
mixed_parts=$(ls "$mixed_sixteen"/part*.zst | tr '\n' ' ')
got=$("$cli" --json --total=only $parts)
check "16 zstd files: files" 16 "$(field files "$got")"
# shellcheck disable=SC2086
plain=$(zstd -dc $parts | "$cli" --json --total=only --from=utf-8)
check "16 zstd files: counts" "$(field length "$plain") $(field rus "$plain")" \
  "$(field length "$got") $(field rus "$got")"
for part in $mixed_parts; do
  encoding=${part%.zst}
  check "$part: encoding" "${encoding##*.}" "$(field encoding "$("$cli" --json "$part")")"
done
base=$(time_of "bash -c 'zstd -dc $parts >/dev/null'")
all=$(time_of "$cli $parts")
summary+=("16 zstd files, all cores / zstd -dc one after another | $(ratio "$base" "$all") x ($all s vs $base s) | >= 4")
# The decision's cost on streams: the CPU time of auto beside --from=utf-8,
# and the wall time beside zstd -dc on all cores; on the mixed files, the
# CPU time of auto beside that of zstd -dc alone. Each pair in turns.
cpu_of() {  # the user and system seconds of one run
  /usr/bin/time -f '%U %S' -o "$data/cpu" bash -c "$1" >/dev/null
  awk '{ printf "%.3f", $1 + $2 }' "$data/cpu"
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# "median CPU of A, median CPU of B", the two run in turns.
cpu_in_turns() {
  local as=() bs=() k
  for ((k = 0; k < runs; ++k)); do
    as+=("$(cpu_of "$1")")
    bs+=("$(cpu_of "$2")")
  done
  echo "$(median "${as[@]}") $(median "${bs[@]}")"
}
read -r given_cpu auto_cpu < <(cpu_in_turns "$cli --from=utf-8 $parts" "$cli $parts")
r=$(ratio "$auto_cpu" "$given_cpu")
summary+=("16 zstd files, all cores, CPU of auto / --from=utf-8 | $r x ($auto_cpu s vs $given_cpu s) | <= 1.2")
sixteen_peak="$(peak_of "$cli $parts") MiB"
figure zst-cpu "${r}x the CPU time ($auto_cpu s vs $given_cpu s)" "<= 1.2x" "$(at_most "$r" 1.2)" \
  "$sixteen_peak"
read -r zstd_cpu auto_cpu < <(cpu_in_turns "zstd -dc $mixed_parts" "$cli $mixed_parts")
r=$(ratio "$auto_cpu" "$zstd_cpu")
summary+=("16 zstd files in UTF-8, Windows-1251 and KOI8-R, all cores, CPU of auto / zstd -dc | $r x ($auto_cpu s vs $zstd_cpu s) | -")
figure zst-mixed-cpu "${r}x the CPU time ($auto_cpu s vs $zstd_cpu s)" "-" "-" \
  "$(peak_of "$cli $mixed_parts") MiB"
if command -v parallel >/dev/null; then
  read -r r zstd_time all_time < <(paired "parallel -j$(nproc) zstd -dc ::: $parts" "$cli $parts")
  summary+=("16 zstd files, all cores / parallel -j$(nproc) zstd -dc | $r x the time ($all_time s vs $zstd_time s) | <= 0.3")
  figure zst-wall "${r}x the time ($all_time s vs $zstd_time s)" "<= 0.3x" "$(at_most "$r" 0.3)" \
    "$sixteen_peak"
fi

# A tree kept with ignore rules: 100,000 small files of real text in 100
# directories, a .git at the top, a .gitignore there (a directory of
# build output) and one in each directory (its *.log files): -r against
# rg --files piped into --files0-from, the same files, timed in turns.
tree=$data/ignored
if [ ! -f "$tree/.done" ]; then
  rm -rf "$tree"
  mkdir -p "$tree/.git" "$tree/build"
  printf '/build/\n' >"$tree/.gitignore"
  perl -e '
    my ($corpus, $dir) = @ARGV;
    open(my $in, "<:raw", $corpus) or die;
    my @lines = <$in>;
    my $line = 0;
    for (my $file = 0; $file < 100000; ++$file) {
      my $sub = sprintf("%s/%02d", $dir, $file / 1000);
      unless (-d $sub) {
        mkdir $sub;
        open(my $rules, ">", "$sub/.gitignore") or die;
        print $rules "# logs\n*.log\n!keep.log\n";
        close $rules;
      }
      my $text = "";
      while (length($text) < 300) { $text .= $lines[$line]; $line = ($line + 1) % @lines; }
      # One file in twenty is a log, left out.
      my $name = $file % 20 == 7 ? sprintf("%05d.log", $file) : sprintf("%05d.txt", $file);
      open(my $out, ">:raw", "$sub/$name") or die;
      print $out $text;
      close $out;
    }
    for (my $k = 0; $k < 1000; ++$k) {
      open(my $out, ">", "$dir/build/$k.o") or die;
      print $out "x";
      close $out;
    }' "$corpus" "$tree"
  touch "$tree/.done"
fi
walked=$("$cli" -r --json --total=only "$tree")
listed=$(cd "$tree" && rg --files -0 | "$cli" --json --total=only --files0-from=-)
check "ignore rules: files" 95000 "$(field files "$walked")"
check "ignore rules: the same counts as rg --files" "$listed" "$walked"
# Both, in turns, each run timed; the medians.
rg_times=() walk_times=()
for ((k = 0; k <= runs; ++k)); do
  start=$(date +%s.%N)
  (cd "$tree" && rg --files -0 | "$cli" --json --total=only --files0-from=- >/dev/null)
  middle=$(date +%s.%N)
  "$cli" -r --json --total=only "$tree" >/dev/null
  end=$(date +%s.%N)
  # The first pair warms the caches.
  if ((k > 0)); then
    rg_times+=("$(awk -v a="$start" -v b="$middle" 'BEGIN { print b - a }')")
    walk_times+=("$(awk -v a="$middle" -v b="$end" 'BEGIN { print b - a }')")
  fi
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
rg_time=$(median "${rg_times[@]}")
walk_time=$(median "${walk_times[@]}")
summary+=("100,000 files with .gitignore in 101 directories, -r / rg --files | ruseng-cli --files0-from=- | $(ratio "$rg_time" "$walk_time") x the speed ($walk_time s vs $rg_time s) | >= 0.8")

# A walk over a million files in a thousand directories.
walk=$data/walk
if [ "$(cat "$data/walk.done" 2>/dev/null)" != "$walk_files" ]; then
  rm -rf "$walk"
  mkdir -p "$walk"
  perl -e '
    my ($dir, $n) = @ARGV;
    for (my $k = 0; $k < $n; ++$k) {
      my $sub = sprintf("%s/%04d", $dir, $k / 1000);
      mkdir $sub unless -d $sub;
      open(my $out, ">", sprintf("%s/%07d", $sub, $k)) or die;
      print $out "ab";
      close $out;
    }' "$walk" "$walk_files"
  echo "$walk_files" >"$data/walk.done"
fi
/usr/bin/time -f %M -o "$data/rss" "$cli" -r --json --total=only "$walk" >"$data/walk.json" 2>/dev/null || true
check "walk: files" "$walk_files" "$(field files "$(cat "$data/walk.json")")"
rss=$(($(cat "$data/rss") / 1024))
summary+=("walk over $walk_files files (-r), peak memory | $rss MiB | < 64 MiB")

echo "== Corpora (median of $runs runs; $(nproc) cores)"
echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'); vector units:" \
  "$(grep -m1 '^flags' /proc/cpuinfo | tr ' ' '\n' | grep -E '^(avx2|avx512(f|bw|dq|vl|vbmi))$' | tr '\n' ' ')"
echo "$("$cli" --version | grep kernel)"
printf '%s\n' "${summary[@]}"
