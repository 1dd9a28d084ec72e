#!/usr/bin/env bash
# Builds the Debian packages of a build tree with CPack, checks their names
# and dependencies, unpacks them into a throwaway root and runs what they
# installed there: ruseng-cli on a small text, the Python module, and the
# library's files.
#   package_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1 work=$2
rm -rf "$work"
mkdir -p "$work/root"
pack() {  # OUTPUT_DIR
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$1" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; exit 1; }
}
pack "$work/packages"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
arch=$(dpkg --print-architecture)
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
release=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_RELEASE "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
packages="ruseng ruseng-cli libruseng-dev python3-ruseng"
for package in $packages; do
  deb=$work/packages/${package}_${version}-${release}_${arch}.deb
  [ -f "$deb" ] || fail "no $deb; made: $(ls "$work/packages")"
  [ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || fail "$deb: wrong Package"
  dpkg-deb -x "$deb" "$work/root"
done
# dpkg-shlibdeps found the libraries the programs link.
# (Each list is taken whole before it is searched: grep -q stops reading
# early, which a pipe under pipefail would report as a failure.)
depends() { dpkg-deb -f "$work/packages/${1}_${version}-${release}_${arch}.deb" Depends; }
for package in ruseng ruseng-cli python3-ruseng; do
  list=$(depends "$package")
  grep -q 'libc6 (>= ' <<<"$list" || fail "$package: no libc6 in Depends: $list"
done
# Qt is the window's alone.
grep -q 'libqt6widgets6' <<<"$(depends ruseng)" || fail "ruseng: no libqt6widgets6 in Depends"
for package in ruseng-cli python3-ruseng libruseng-dev; do
  list=$(depends "$package")
  ! grep -qi 'qt6' <<<"$list" || fail "$package depends on Qt: $list"
done
grep -q 'libqt6svg6' <<<"$(depends ruseng)" || fail "ruseng: no libqt6svg6 in Depends"
# Opened by name when a walk reads Git's configuration, so named by hand.
grep -q 'libgit2-' <<<"$(depends ruseng-cli)" || fail "ruseng-cli: no libgit2 in Depends"
grep -qE 'python3 \(>= 3\.[0-9]+~\)' <<<"$(depends python3-ruseng)" ||
  fail "python3-ruseng: no python3 in Depends"

root=$work/root
for file in usr/bin/ruseng usr/share/man/man1/ruseng.1.gz usr/share/man/man1/ruseng-cli.1.gz \
  usr/share/applications/org.ruseng.RusEng.desktop usr/share/metainfo/org.ruseng.RusEng.metainfo.xml \
  usr/share/metainfo/org.ruseng.RusEng.Cli.metainfo.xml \
  usr/share/bash-completion/completions/ruseng-cli usr/share/zsh/vendor-completions/_ruseng-cli \
  usr/share/fish/vendor_completions.d/ruseng-cli.fish usr/include/ruseng/census.h; do
  [ -f "$root/$file" ] || fail "not installed: /$file"
done
for package in $packages; do
  [ -f "$root/usr/share/doc/$package/copyright" ] || fail "$package: no copyright file"
done
[ -n "$(find "$root/usr/lib" -name ruseng-census.pc)" ] || fail "no ruseng-census.pc"
[ -n "$(find "$root/usr/lib" -name ruseng-config.cmake)" ] || fail "no ruseng-config.cmake"

# The pkg-config file names the prefix as Debian's own do, so that
# pkg-config leaves the system's folders out.
pc=$(find "$root/usr/lib" -name ruseng-census.pc)
grep -qx 'prefix=/usr' "$pc" || fail "ruseng-census.pc: $(head -1 "$pc")"
pc_flags=$(PKG_CONFIG_LIBDIR=$(dirname "$pc") pkg-config --cflags --libs ruseng-census)
[ "$(echo $pc_flags)" = "-std=c++20 -lruseng-census" ] || fail "pkg-config: $pc_flags"

# Packed again a second later, each package is the same to the byte: no
# file or archive member carries the time it was packed.
sleep 1
pack "$work/again"
for deb in "$work"/packages/*.deb; do
  cmp -s "$deb" "$work/again/${deb##*/}" || fail "${deb##*/} differs when packed again"
done

# The installed command line on "ab", a line break and "вг".
printf 'ab\nвг' >"$work/ab.txt"
"$root/usr/bin/ruseng-cli" "$work/ab.txt" >"$work/cli.out"
printf '%s\n' "Англиских букв 2" "Русских букв 2" "Знаков 0" \
  'Цифр и (мат знаков 0-9,%,/,+,-,*,\)  0' "Всего пробелов 2" "Всего длина текста 6" \
  "Процентное соотношение RUS/ENG = 50%" >"$work/cli.expected"
cmp "$work/cli.expected" "$work/cli.out" || fail "the installed ruseng-cli printed $(cat "$work/cli.out")"

# The installed module, with no other ruseng on the path.
module=$(find "$root/usr/lib" -path '*/ruseng/_core.*.so')
[ -n "$module" ] || fail "no Python module"
for binary in "$root/usr/bin/ruseng-cli" "$module"; do
  libraries=$(ldd "$binary")
  ! grep -qi 'libQt6' <<<"$libraries" || fail "$binary links Qt: $libraries"
done
PYTHONPATH=$(dirname "$(dirname "$module")") ${PYTHON:-python3} -c '
import importlib.metadata, ruseng, sys
assert ruseng.__file__.startswith(sys.argv[1]), ruseng.__file__
assert importlib.metadata.version("ruseng") == ruseng.__version__
assert ruseng.analyze_text(b"ab\r\n\xe2\xe3").percent_text == "50%"
assert ruseng.count_text("ab\nвг").length == 6
' "$root" || fail "the installed Python module"
echo "packages: $(cd "$work/packages" && ls ./*.deb | tr '\n' ' ')"
