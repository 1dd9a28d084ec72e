#!/usr/bin/env bash
# Installs the library's development files from a build tree into a
# throwaway prefix, then builds and runs a small consumer against them, once
# with find_package and once with pkg-config.
#   consumer_test.sh BUILD_DIR WORK_DIR CONSUMER_SOURCE_DIR [EXTRA_FLAGS]
# EXTRA_FLAGS go to the compiler and the linker (the sanitizers of the build).
set -euo pipefail
build=$1 work=$2 source=$3 flags=${4:-}
rm -rf "$work"
mkdir -p "$work"
prefix=$work/root
cmake --install "$build" --prefix "$prefix" --component dev >/dev/null

# The expected output: the percentage, the report's size, then the report in
# Windows-1251 with CR LF between the lines and no break after the last.
{
  printf '50%% 160\n'
  printf '%s\n' "Англиских букв 2" "Русских букв 2" "Знаков 0" \
    'Цифр и (мат знаков 0-9,%,/,+,-,*,\)  0' "Всего пробелов 2" "Всего длина текста 6" \
    "Процентное соотношение RUS/ENG = 50%" |
    iconv -f utf-8 -t windows-1251 | sed 's/$/\r/' | head -c -2
} >"$work/expected"

check() {
  if ! cmp -s "$work/expected" "$work/$1.out"; then
    echo "$1: unexpected output" >&2
    od -c "$work/$1.out" | head -20 >&2
    exit 1
  fi
  echo "$1: ok"
}

cmake -S "$source" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log" >&2; exit 1; }
cmake --build "$work/cmake" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log" >&2; exit 1; }
"$work/cmake/consumer" >"$work/find_package.out"
check find_package

pc_dir=$(dirname "$(find "$prefix" -name ruseng-census.pc)")
pc_flags=$(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs ruseng-census)
# Plain paths under the prefix installed to, and the language level the
# headers need.
libdir=${pc_dir%/pkgconfig}
want="-std=c++20 -I$prefix/include -L$libdir -lruseng-census"
[ "$(echo $pc_flags)" = "$want" ] || { echo "pkg-config: $pc_flags (want $want)" >&2; exit 1; }
# As the README has it: no -std of its own, so the compiler's default
# (gnu++17 for g++ 12) unless the flags say otherwise.
# shellcheck disable=SC2086  # the flags are words
${CXX:-c++} $flags "$source/main.cpp" -o "$work/pkg-config-consumer" $pc_flags
"$work/pkg-config-consumer" >"$work/pkg-config.out"
check pkg-config
