# fish completion for ruseng-cli: its options, the values of --from and
# --total, and file names.

set -l encodings auto utf-8 windows-1251 cp1251 koi8-r koi8-u cp866 iso-8859-5 \
    mac-cyrillic utf-16 utf-16le utf-16be utf-32le utf-32be

complete -c ruseng-cli -l from -x -a "$encodings" -d 'the encoding of the input'
complete -c ruseng-cli -l as-is -d 'count the bytes as they stand, as Windows-1251'
complete -c ruseng-cli -l raw -d 'print the report in Windows-1251 as the window shows it'
complete -c ruseng-cli -l json -d 'print one JSON record per line'
complete -c ruseng-cli -l mixed -d 'also list the words that mix Latin and Cyrillic letters'
complete -c ruseng-cli -l protect -r -F -d 'also list the words of one script that look like a word of this list in the other'
complete -c ruseng-cli -l mixed-allow -r -F -d 'never list the words of this list'
complete -c ruseng-cli -l total -x -a 'auto always only never' -d 'when to print the total'
complete -c ruseng-cli -l files0-from -r -F -d 'read the NUL-separated names of the inputs from a file'
complete -c ruseng-cli -l files-from -r -F -d 'read the names of the inputs from a file, one per line'
complete -c ruseng-cli -l progress -d 'show a progress line on standard error'
complete -c ruseng-cli -l no-progress -d 'show no progress line'
complete -c ruseng-cli -l merge -d 'print the records of earlier runs in the files and their total'
complete -c ruseng-cli -l no-decompress -d 'count compressed input as the bytes it holds'
complete -c ruseng-cli -s r -l recursive -d 'count the files under each directory named'
complete -c ruseng-cli -s L -l dereference -d 'follow the symbolic links met under the directories'
complete -c ruseng-cli -l binary -x -a 'skip count' -d 'skip or count binary files'
complete -c ruseng-cli -s j -l jobs -x -d 'count N inputs at once, and a large file on N threads'
complete -c ruseng-cli -l per-line -d 'also print a record for each line'
complete -c ruseng-cli -s z -l null-data -d 'records are documents parted by NUL'
complete -c ruseng-cli -l min-share -x -d 'print the lines with at least P percent of Cyrillic letters'
complete -c ruseng-cli -l max-share -x -d 'print the lines with at most P percent of Cyrillic letters'
complete -c ruseng-cli -s v -l invert-match -d 'print the lines that do not pass'
complete -c ruseng-cli -l count -d 'print how many lines pass'
complete -c ruseng-cli -l help -d 'display the help and exit'
complete -c ruseng-cli -l version -d 'output version information and exit'
