#!/usr/bin/env bash
# The shell completions and the man page against the options
# `ruseng-cli --help` lists: bash and fish are asked what they complete, the
# zsh completion file and the man page are read. A shell that is not installed
# is skipped.
#   completions_test.sh RUSENG_CLI COMPLETIONS_DIR MAN_PAGE
set -euo pipefail
# Matches below read their whole input (grep -x, not -q): under pipefail an
# early exit would fail the pipeline on the writer's SIGPIPE.
cli=$1 dir=$2 man_page=$3
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
same() {  # NAME EXPECTED ACTUAL: two lists of words, in any order
  local expected actual
  expected=$(tr ' ' '\n' <<<"$2" | sed '/^$/d' | sort -u)
  actual=$(tr ' ' '\n' <<<"$3" | sed '/^$/d' | sort -u)
  [ "$expected" = "$actual" ] ||
    fail "$1: expected [$(echo $expected)], got [$(echo $actual)]"
}

# Every option of the help, "--name=" for one that takes a value after "=".
help_options=$("$cli" --help | grep -oE '^ +(-[a-zA-Z0-9], )?--[a-z0-9-]+(=[A-Z]+)?' |
  grep -oE -- '-[a-zA-Z0-9]\b|--[a-z0-9-]+=?' | sort -u | tr '\n' ' ')
[ -n "$help_options" ] || fail "no options found in --help"
long_names=$(tr ' ' '\n' <<<"$help_options" | sed 's/=$//' | tr '\n' ' ')
encodings_in_help='auto utf-8 windows-1251 cp1251 koi8-r cp866 utf-16le'
whens='auto always only never'

# The man page names each option, with its hyphens escaped.
for option in $long_names; do
  grep -qF -- "${option//-/\\-}" "$man_page" || fail "man page: no $option"
done

# bash: the words a completion offers for the command line "ruseng-cli WORDS...",
# the last word being the one completed (split at "=" as readline does).
bash_offers() {
  bash --norc --noprofile -c '
    source "$1"
    shift
    COMP_WORDS=(ruseng-cli "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    _ruseng_cli
    printf "%s\n" "${COMPREPLY[@]}"' bash "$dir/ruseng-cli.bash" "$@"
}
same "bash: options" "$help_options" "$(bash_offers -)"
same "bash: --t" "$(tr ' ' '\n' <<<"$help_options" | grep -- '^--t' || true)" "$(bash_offers --t)"
for encoding in $encodings_in_help; do
  bash_offers --from = | grep -x -- "$encoding" >/dev/null || fail "bash: --from= does not offer $encoding"
  bash_offers --from "" | grep -x -- "$encoding" >/dev/null || fail "bash: --from does not offer $encoding"
done
same "bash: --from=utf-1" "utf-16 utf-16le utf-16be" "$(bash_offers --from = utf-1)"
same "bash: --total=" "$whens" "$(bash_offers --total = "")"
same "bash: -j" "" "$(bash_offers -j "")"
files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
touch "$files/letter.txt" "$files/list.txt"
same "bash: file names" "$files/letter.txt $files/list.txt" "$(bash_offers --raw "$files/l")"

# fish: its own completion engine, on the installed file alone.
if command -v fish >/dev/null; then
  fish_offers() {
    fish --no-config -c "source '$dir/ruseng-cli.fish'; complete -C'ruseng-cli $1'" | cut -f1
  }
  same "fish: options" "$long_names" "$(fish_offers -)"
  for encoding in $encodings_in_help; do
    fish_offers --from= | grep -x -- "--from=$encoding" >/dev/null || fail "fish: --from= does not offer $encoding"
  done
  same "fish: --total=" "$(printf -- '--total=%s ' $whens)" "$(fish_offers --total=)"
  fish_offers "--raw $files/le" | grep -x -- "$files/letter.txt" >/dev/null || fail "fish: no file names"
else
  echo "fish is not installed: skipped"
fi

# zsh: the options its _arguments call names, without the
# exclusion lists, the value lists and the descriptions.
if command -v zsh >/dev/null; then
  zsh -n "$dir/_ruseng-cli" || fail "zsh: syntax"
  zsh_options=$(grep -E "^ +'" "$dir/_ruseng-cli" | sed -e 's/([^)]*)//g' -e 's/\[[^]]*\]//g' |
    grep -oE -- "-[a-zA-Z0-9][+[,]|--[a-z0-9-]+" | sed 's/[+[,]$//')
  same "zsh: options" "$long_names" "$zsh_options"
  for encoding in $encodings_in_help; do
    grep -qE "^encodings=\(.*\b$encoding( |\)|$)|^ +.*\b$encoding( |\)|$)" "$dir/_ruseng-cli" ||
      fail "zsh: --from does not offer $encoding"
  done
  grep -qF "'--total=[when to print the total]:when:($whens)'" "$dir/_ruseng-cli" ||
    fail "zsh: --total values"
else
  echo "zsh is not installed: skipped"
fi

[ "$failures" -eq 0 ] || exit 1
echo "completions agree with --help"
