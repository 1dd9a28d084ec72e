# bash completion for ruseng-cli: its options, the values of --from,
# --total, --binary, --format, --column and --mixed, and file names.

_ruseng_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local options='--from= --as-is --raw --json --format= --mixed --column= --protect=
                 --mixed-allow= --total= --strict-encoding
                 --files0-from= --files-from= --merge --no-decompress --progress --no-progress
                 -r --recursive -L --dereference --binary= --no-ignore --hidden -g --glob=
                 --max-depth=
                 -j --jobs= --per-line -z --null-data --min-share= --max-share= -v
                 --invert-match --count --jsonl --id-field= --attributes=
                 --jsonl-strict --jsonl-max-record= --help --version'
  local encodings='auto auto-regions help utf-8 windows-1251 cp1251 1251 koi8-r koi8 koi8-u cp866 866
                   ibm866 iso-8859-5 mac-cyrillic mac utf-16 utf-16le utf-16be utf-32le utf-32be'
  local whens='auto always only never'
  local binaries='skip count'
  local formats='text json raw tsv csv'

  # "--from=ENC" comes as the three words "--from", "=" and "ENC".
  local option=
  if [[ $cur == = ]]; then
    option=$prev
    cur=
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    option=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $prev == --from || $prev == --total || $prev == --binary || $prev == --jobs || $prev == -j ||
    $prev == --min-share || $prev == --max-share || $prev == --max-depth || $prev == --glob ||
    $prev == -g || $prev == --id-field || $prev == --attributes || $prev == --jsonl-max-record ||
    $prev == --format || $prev == --column ]]; then
    option=$prev
  fi
  case $option in
    --from)
      mapfile -t COMPREPLY < <(compgen -W "$encodings" -- "$cur")
      return
      ;;
    --total)
      mapfile -t COMPREPLY < <(compgen -W "$whens" -- "$cur")
      return
      ;;
    --binary)
      mapfile -t COMPREPLY < <(compgen -W "$binaries" -- "$cur")
      return
      ;;
    --format)
      mapfile -t COMPREPLY < <(compgen -W "$formats" -- "$cur")
      return
      ;;
    --column)
      mapfile -t COMPREPLY < <(compgen -W "chars bytes" -- "$cur")
      return
      ;;
    --mixed)
      mapfile -t COMPREPLY < <(compgen -W "only" -- "$cur")
      return
      ;;
    --jobs | -j | --min-share | --max-share | --max-depth | --glob | -g | --jsonl | --id-field | \
      --attributes | --jsonl-max-record)
      COMPREPLY=()
      return
      ;;
  esac

  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    # An option that takes its value after "=" is completed without a space.
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    return
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

complete -F _ruseng_cli ruseng-cli
