#!/usr/bin/env bash
# figures_table.sh FIGURES [RUSENG_CLI]
# The table of the speed targets of every road: each figure that
# cli_end_to_end.sh and corpus_bench.sh added to FIGURES (their
# RUSENG_BENCH_FIGURES), beside its anchor, its target, the verdict and the
# peak memory of the run, under the CPU model and its vector units. A
# figure that was not measured in this run says so.
set -euo pipefail

figures=$1
cli=${2:-}
[ -f "$figures" ] || { echo "no figures at $figures" >&2; exit 2; }
cores=$(nproc)

# The fields of the first figure whose key starts with KEY: "VALUE\tTARGET\tVERDICT\tPEAK".
lookup() {
  awk -F'\t' -v key="$1" 'index($1, key) == 1 { print $2 "\t" $3 "\t" $4 "\t" $5; exit }' "$figures"
}
# The value of the first figure whose key starts with KEY (a peak-memory row).
peak_row() {
  awk -F'\t' -v key="$1" 'index($1, key) == 1 { print $2; exit }' "$figures"
}

row() {  # ROAD ANCHOR KEY [PEAK_KEY]
  local road=$1 anchor=$2 key=$3 peak_key=${4:-} value target verdict peak
  IFS=$'\t' read -r value target verdict peak < <(lookup "$key"; echo) || true
  if [ -z "${value:-}" ]; then
    value="not measured in this run" target=- verdict=- peak=- peak_key=
  fi
  if [ -z "${peak:-}" ] && [ -n "$peak_key" ]; then
    peak=$(peak_row "$peak_key" | sed 's/ peak$//')
  fi
  printf '| %s | %s | %s | %s | %s | %s |\n' "$road" "$anchor" "$value" "$target" "$verdict" "${peak:--}"
}

echo
echo "== Speed targets of every road ($cores cores)"
echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//');" \
  "vector units: $(grep -m1 '^flags' /proc/cpuinfo | grep -o -w -E 'sse2|avx2|avx512[a-z]*' | sort -u | tr '\n' ' ')"
[ -z "$cli" ] || "$cli" --version | grep -i kernel || true
echo
echo "| road | anchor | figure | target | verdict | peak memory |"
echo "|---|---|---|---|---|---|"
row "1 GiB real Russian UTF-8, -j 1" "wc -l" "ruseng-cli -j 1 / wc -l, real Russian UTF-8" \
  "ruseng-cli -j 1, peak memory, "
row "same, -j 1" "read(2) byte-sum ceiling, one thread" \
  "ruseng-cli -j 1 / read(2) byte-sum ceiling, real Russian UTF-8" "ruseng-cli -j 1, peak memory, "
row "same, all cores" "read(2) byte-sum ceiling, all cores" \
  "ruseng-cli all cores / all-core read(2) byte-sum ceiling, real Russian UTF-8" \
  "ruseng-cli ($cores cores), peak memory, "
for encoding in koi8-r cp866 iso-8859-5 mac-cyrillic; do
  row "1 GiB in $encoding, -j 1" "the same text in windows-1251" "8-bit-$encoding"
done
row "100,000 files of 4 KiB, all cores" "rg -c ''" small-files
row "16 x 64 MiB .zst, auto, all cores: CPU" "the same run with --from=utf-8" zst-cpu
row "16 x 64 MiB .zst, auto, all cores: wall" "parallel -j$cores zstd -dc" zst-wall
row "16 x .zst in UTF-8, Windows-1251, KOI8-R: CPU" "zstd -dc" zst-mixed-cpu
row "1 GiB .gz, -j 1" "gzip -dc" gz-j1
row "--mixed -j 1, real Russian UTF-8" "the plain run" "ruseng-cli --mixed -j 1 / -j 1, real Russian UTF-8" \
  "ruseng-cli --mixed -j 1, peak memory, "
