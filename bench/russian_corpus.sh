#!/usr/bin/env bash
# russian_corpus.sh OUT
# russian_corpus.sh --describe FILE
# Writes to OUT a corpus of real Russian text in UTF-8, made from Debian's
# packages fortunes-ru, manpages-ru and debian-faq-ru (./dev.sh bench
# installs them), then prints on standard output what it holds: its sources,
# its size and how often the signs of Russian typography occur in it (the
# last alone with --describe).
# RUSSIAN_CORPUS_SOURCES picks the sources, in this order: any of
# "fortunes man faq guide" (the default: "fortunes man faq"); "guide" is
# maint-guide-ru's HTML pages, read as the FAQ's are. The encoding detector's
# model is made from some sources and measured on the others.
# The same packages give the same corpus byte for byte: files are taken in
# C-locale order and every step is a plain filter.
#
# What is kept of each source, so that the text is as it is read:
#  - fortunes: every fortune file (not the .dat indexes, nor the .u8 links
#    to the same files) without the "%" lines that separate the fortunes;
#    the files' own line ends are kept, CR LF in the few that have it.
#  - man pages: the groff source of every page (links to other pages left
#    out) without its request and comment lines (those starting with '.' or
#    '\'') and the format lines of its tables; escapes become the characters
#    they print (\- a hyphen, \(em a dash, \(Fo \(Fc guillemets, \~ a space)
#    and font changes and other zero-width escapes go.
#  - the FAQ: its HTML pages without the head, tags and comments; block
#    tags end a line, entities are decoded (&nbsp; is U+00A0), indentation
#    and runs of blank lines go.
# A file not valid as UTF-8 is read as KOI8-R, the older encoding of these
# packages, and converted with iconv. A byte order mark is dropped; the
# corpus ends with a line break, so copies of it count as it does times
# their number.
set -euo pipefail
export LC_ALL=C

# "N bytes; signs, one per N bytes: ё 1/1474, ..." of a file ("absent" for a
# sign it lacks).
describe() {
  local file=$1 bytes summary="" sign count name
  bytes=$(stat -c %s "$file")
  for sign in ё « » — $'\xc2\xa0' № …; do
    count=$(grep -o "$sign" "$file" | wc -l)
    name=$sign
    [ "$sign" = $'\xc2\xa0' ] && name=U+00A0
    if [ "$count" -gt 0 ]; then
      summary+=", $name 1/$((bytes / count))"
    else
      summary+=", $name absent"
    fi
  done
  echo "$bytes bytes; signs, one per N bytes: ${summary#, }"
}

if [ "${1:-}" = --describe ]; then
  describe "${2:?usage: russian_corpus.sh --describe FILE}"
  exit 0
fi
out=${1:?usage: russian_corpus.sh OUT}
sources=" ${RUSSIAN_CORPUS_SOURCES:-fortunes man faq} "
fortunes=/usr/share/games/fortunes/ru
manpages=/usr/share/man/ru
faq=/usr/share/doc/debian/FAQ/ru
guide=/usr/share/doc/maint-guide-ru/html
wanted() { [[ $sources == *" $1 "* ]]; }
dirs=()
wanted fortunes && dirs+=("$fortunes")
wanted man && dirs+=("$manpages")
wanted faq && dirs+=("$faq")
wanted guide && dirs+=("$guide")
for dir in "${dirs[@]}"; do
  [ -d "$dir" ] || { echo "russian_corpus.sh: no $dir (install fortunes-ru, manpages-ru, debian-faq-ru, maint-guide-ru)" >&2; exit 1; }
done

# Standard input as UTF-8 on standard output.
to_utf8() {
  local data
  data=$(mktemp)
  cat >"$data"
  if iconv -f UTF-8 -t UTF-8 "$data" >/dev/null 2>&1; then
    cat "$data"
  else
    iconv -f KOI8-R -t UTF-8 "$data"
  fi
  rm -f "$data"
}

strip_fortune() { grep -v -E $'^%\r?$' || true; }

strip_groff() {
  perl -ne '
    BEGIN {
      %named = ("em" => "\x{2014}", "en" => "\x{2013}", "aq" => "\x27", "dq" => "\"",
                "lq" => "\x{201C}", "rq" => "\x{201D}", "oq" => "\x{2018}", "cq" => "\x{2019}",
                "Fo" => "\x{AB}", "Fc" => "\x{BB}", "bu" => "\x{2022}", "ha" => "^", "ti" => "~",
                "co" => "\x{A9}", "mu" => "\x{D7}", "+-" => "\x{B1}", "ga" => "`", "aa" => "\x{B4}",
                "12" => "\x{BD}", "mc" => "\x{B5}", "hy" => "-", "Tm" => "\x{2122}",
                "Aq" => "\x27", "softhyphen" => "");
      binmode STDIN, ":encoding(UTF-8)";
      binmode STDOUT, ":encoding(UTF-8)";
    }
    # A table: its options and format lines run from .TS to the line ending in ".".
    if (/^\.TS/) { $table = 1; next }
    if ($table) { $table = 0 if /\.\s*$/; next }
    next if /^[.\x27]/;
    s/^T[{}]\s*//;
    s/\\f(?:\[[^\]]*\]|\(..|.)//g;
    # A backslash that prints stands aside as NUL while the other escapes go.
    s/\\[e\\]/\0/g;
    s{\\\*?(?:\[([^\]]*)\]|\((..))}{$named{$1 // $2} // ""}ge;
    s/\\h\x27[^\x27]*\x27/ /g;
    s/\\s[-+]?\d+//g;
    s/\\[ ~0]/ /g;
    s/\\-/-/g;
    s/\\`/`/g;
    s/\\.?//g;
    s/\0/\\/g;
    print;
  '
}

strip_html() {
  perl -0777 -pe '
    BEGIN { binmode STDIN, ":encoding(UTF-8)"; binmode STDOUT, ":encoding(UTF-8)" }
    s/<head\b.*?<\/head>//gs;
    s/<!--.*?-->//gs;
    s/<\/?(?:p|br|div|li|ul|ol|dl|dt|dd|h\d|tr|table|pre|hr|blockquote)\b[^>]*>/\n/gi;
    s/<[^>]*>//gs;
    my %entity = (nbsp => "\x{A0}", lt => "<", gt => ">", amp => "&", quot => "\"", apos => "\x27",
                  laquo => "\x{AB}", raquo => "\x{BB}", mdash => "\x{2014}", ndash => "\x{2013}",
                  hellip => "\x{2026}", copy => "\x{A9}");
    s/&#x([0-9a-f]+);/chr(hex $1)/gie;
    s/&#(\d+);/chr $1/ge;
    s/&(\w+);/exists $entity{$1} ? $entity{$1} : "&$1;"/ge;
    s/^[ \t]+//gm;
    s/[ \t]+$//gm;
    s/\n{3,}/\n\n/g;
    s/^\n+//;
  '
}

fortune_files=() man_files=() faq_files=() guide_files=()
wanted fortunes && mapfile -t fortune_files < <(find "$fortunes" -maxdepth 1 -type f ! -name '*.dat' | sort)
wanted man && mapfile -t man_files < <(find "$manpages" -type f -name '*.gz' | sort)
wanted faq && mapfile -t faq_files < <(find "$faq" -maxdepth 1 -type f -name '*.html' | sort)
wanted guide && mapfile -t guide_files < <(find "$guide" -maxdepth 1 -type f -name '*.html' | sort)
tmp=$(mktemp "$out.XXXXXX")
trap 'rm -f "$tmp"' EXIT
{
  for file in "${fortune_files[@]}"; do to_utf8 <"$file" | strip_fortune; done
  for file in "${man_files[@]}"; do zcat "$file" | to_utf8 | strip_groff; done
  for file in "${faq_files[@]}"; do to_utf8 <"$file" | strip_html; done
  for file in "${guide_files[@]}"; do to_utf8 <"$file" | strip_html; done
} | perl -0777 -pe 's/\x{EF}\x{BB}\x{BF}//g; $_ .= "\n" unless /\n\z/' >"$tmp"
iconv -f UTF-8 -t UTF-8 "$tmp" >/dev/null || { echo "russian_corpus.sh: not valid UTF-8" >&2; exit 1; }
mv "$tmp" "$out"
trap - EXIT

guide_note=""
wanted guide && guide_note=", ${#guide_files[@]} packaging guide pages"
echo "real Russian text from ${#fortune_files[@]} fortune files, ${#man_files[@]} man pages" \
  "and ${#faq_files[@]} FAQ pages$guide_note: $(describe "$out")"
