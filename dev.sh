#!/usr/bin/env bash
# Sets up a Debian 12 machine for RUS/ENG, builds it, and runs the program
# or the tests.
#   ./dev.sh run     install what is missing, build, start the window
#   ./dev.sh test    install what is missing, build, run the whole test suite
#   ./dev.sh build   install what is missing and build
#   ./dev.sh bench   build with the benchmarks and run them all
#   ./dev.sh fuzz [SECONDS]  build the libFuzzer targets with clang and run
#                    each for SECONDS (default 60) from its seed corpus
# `test` runs the suite twice: on the release build, then on a build with
# AddressSanitizer and UndefinedBehaviorSanitizer (in build-asan/).
set -euo pipefail
cd "$(dirname "$0")"

BUILD_DIR=${BUILD_DIR:-build}
PACKAGES=(cmake ninja-build g++ pkg-config libgtest-dev
          qt6-base-dev qt6-base-dev-tools libgl-dev
          desktop-file-utils appstream xvfb xauth fonts-dejavu-core groff-base
          python3-dev pybind11-dev python3-numpy bash-completion zsh fish)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

build() {
  local dir=$1
  shift
  # The Python module is built for Debian's python3, whatever else is on PATH.
  cmake -S . -B "$dir" -G Ninja -DPython3_EXECUTABLE=/usr/bin/python3 "$@"
  cmake --build "$dir" --parallel
}

run_tests() {
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$1" --output-on-failure --parallel "$(nproc)"
}

case "${1:-}" in
  build)
    install_packages
    build "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release
    ;;
  run)
    install_packages
    build "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release
    exec "$BUILD_DIR/window/ruseng"
    ;;
  test)
    install_packages
    build "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release
    run_tests "$BUILD_DIR"
    echo "== Again under AddressSanitizer and UndefinedBehaviorSanitizer"
    build "$BUILD_DIR-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUSENG_SANITIZE=ON
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      LSAN_OPTIONS=suppressions="$PWD/.ci/lsan.supp" run_tests "$BUILD_DIR-asan"
    ;;
  bench)
    # Real Russian text comes from Debian's Russian fortunes, man pages and
    # FAQ (bench/russian_corpus.sh); perl checks the command line's counts.
    PACKAGES+=(hyperfine time perl fortunes-ru manpages-ru debian-faq-ru)
    install_packages
    build "$BUILD_DIR-bench" -DCMAKE_BUILD_TYPE=Release -DRUSENG_BUILD_BENCH=ON -DRUSENG_BUILD_TESTS=OFF
    corpus="$BUILD_DIR-bench/bench/russian.utf8"
    bench/russian_corpus.sh "$corpus"
    "$BUILD_DIR-bench/bench/ruseng_bench" --corpus="$corpus"
    QT_QPA_PLATFORM=offscreen "$BUILD_DIR-bench/bench/window_check_bench"
    RUSENG_BENCH_CORPUS="$corpus" bench/cli_end_to_end.sh "$BUILD_DIR-bench/cli/ruseng-cli"
    PYTHONPATH="$BUILD_DIR-bench/python" /usr/bin/python3 bench/python_census.py \
      "$BUILD_DIR-bench/bench/census_file_bench"
    ;;
  fuzz)
    PACKAGES+=(clang libclang-rt-14-dev)
    install_packages
    seconds=${2:-60}
    CC=clang CXX=clang++ build "$BUILD_DIR-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DRUSENG_BUILD_FUZZ=ON -DRUSENG_BUILD_TESTS=OFF
    for target in "$BUILD_DIR-fuzz"/fuzz/fuzz_*; do
      name=${target##*/fuzz_}
      work="$BUILD_DIR-fuzz/corpus/$name"
      mkdir -p "$work"
      echo "== $name: ${seconds}s"
      # New inputs go to the work folder; the seed corpus is only read.
      "$target" -max_total_time="$seconds" -print_final_stats=1 "$work" "fuzz/corpus/$name" \
        2>"$work.log" || { tail -50 "$work.log"; exit 1; }
      grep -E "^#[0-9]+.*DONE|stat::number_of_executed_units|cov:" "$work.log" | tail -2
    done
    ;;
  *)
    echo "usage: $0 run|test|build|bench|fuzz [SECONDS]" >&2
    exit 2
    ;;
esac
