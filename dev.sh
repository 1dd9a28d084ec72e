#!/usr/bin/env bash
# Sets up a Debian 12 machine for RUS/ENG, builds it, and runs the program
# or the tests.
#   ./dev.sh run     install what is missing, build, start the window
#   ./dev.sh test    install what is missing, build, run the whole test suite
#   ./dev.sh build   install what is missing and build
#   ./dev.sh bench   build with the benchmarks and run them all
#   ./dev.sh package build the Debian packages into build-package/ and run
#                    lintian on them
#   ./dev.sh fuzz [TARGET]... [SECONDS]  build the libFuzzer targets with
#                    clang and run each (or those named) from its seed corpus
#                    until 10 million runs or SECONDS (default 600)
# `test` runs the suite twice: on the release build, then on a build with
# AddressSanitizer and UndefinedBehaviorSanitizer (in build-asan/); then the
# tests of the command line's threads on a build with ThreadSanitizer (in
# build-tsan/).
set -euo pipefail
cd "$(dirname "$0")"

BUILD_DIR=${BUILD_DIR:-build}
PACKAGES=(cmake ninja-build g++ pkg-config libgtest-dev libicu-dev
          qt6-base-dev qt6-base-dev-tools libgl-dev
          desktop-file-utils appstream xvfb xauth fonts-dejavu-core groff-base mandoc
          python3-dev pybind11-dev python3-numpy bash-completion zsh fish
          openbox dpkg-dev file
          zlib1g-dev libisal-dev libzstd-dev liblzma-dev libbz2-dev gzip zstd xz-utils bzip2
          libgit2-dev libarchive-dev lz4 p7zip-full
          openssh-server openssh-client parallel rsync python3-distributed
          python3-pandas python3-venv python3-pip python3-setuptools python3-wheel mypy
          libsimdjson-dev)
# The window: Qt's own translations and the engine that draws its SVG icon;
# for its tests, a D-Bus session with the accessibility bus, read from Python.
PACKAGES+=(qt6-translations-l10n libqt6svg6 dbus-daemon python3-pyatspi)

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
  local dir=$1
  shift
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)" "$@"
}

# What the ThreadSanitizer stage builds and runs.
TSAN_TARGETS=(ruseng-cli cli_unit_tests cli_tree_tests cli_tests cli_corpus_tests cli_fault_tests cli_lines_tests
  cli_documents_tests
  fuzz_road_replay)
TSAN_TESTS='^(Tree\.|Reader\.|CountInPieces\.|RunPieces\.|RunOrdered\.|FirstNumbers\.|Cli\.|CliLines\.[A-KM-Z]|Documents\.|Corpus\.|Faults\.|fuzz_replay\.road$)'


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
    echo "== The command line's threads again under ThreadSanitizer"
    # Only what runs threads: the program, its pool, the piece counter, the road.
    # Qt is not built with ThreadSanitizer, so the window stays out.
    cmake -S . -B "$BUILD_DIR-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DRUSENG_SANITIZE_THREAD=ON
    cmake --build "$BUILD_DIR-tsan" --parallel --target "${TSAN_TARGETS[@]}"
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions="$PWD/.ci/tsan.supp" \
      run_tests "$BUILD_DIR-tsan" -R "$TSAN_TESTS"
    ;;
  bench)
    # Real Russian text comes from Debian's Russian fortunes, man pages and
    # FAQ (bench/russian_corpus.sh); perl checks the command line's counts.
    # The encoding detector is measured on the fortunes and the packaging
    # guide (its model is made from the man pages and the FAQ), against the
    # general detectors uchardet, enca and librcd.
    PACKAGES+=(hyperfine time perl ripgrep jq fortunes-ru manpages-ru debian-faq-ru maint-guide-ru python3-regex
               libuchardet-dev libenca-dev librcd-dev)
    install_packages
    build "$BUILD_DIR-bench" -DCMAKE_BUILD_TYPE=Release -DRUSENG_BUILD_BENCH=ON -DRUSENG_BUILD_TESTS=OFF
    corpus="$BUILD_DIR-bench/bench/russian.utf8"
    bench/russian_corpus.sh "$corpus"
    "$BUILD_DIR-bench/bench/ruseng_bench" --corpus="$corpus"
    QT_QPA_PLATFORM=offscreen "$BUILD_DIR-bench/bench/window_check_bench"
    QT_QPA_PLATFORM=offscreen "$BUILD_DIR-bench/bench/window_memo_bench"
    # The figures of the speed table, gathered from the scripts below.
    export RUSENG_BENCH_FIGURES="$BUILD_DIR-bench/bench/figures.tsv"
    : >"$RUSENG_BENCH_FIGURES"
    RUSENG_BENCH_CORPUS="$corpus" bench/cli_end_to_end.sh "$BUILD_DIR-bench/cli/ruseng-cli"
    # Stress marks once per 1 KB; RUSENG_BENCH_BASELINE_CLI names an earlier
    # build to time beside this one.
    bench/cli_marks.sh "$BUILD_DIR-bench/cli/ruseng-cli" "$corpus" "${RUSENG_BENCH_BASELINE_CLI:-}"
    # Corpora: many small files, compressed files, walks (one against
    # ripgrep's list of files); the data is kept in the bench build directory
    # for the next run.
    bench/corpus_bench.sh "$BUILD_DIR-bench/cli/ruseng-cli" "$corpus" "$BUILD_DIR-bench/bench/corpora"
    # Every road's speed target beside its anchor, from the figures above.
    bench/figures_table.sh "$RUSENG_BENCH_FIGURES" "$BUILD_DIR-bench/cli/ruseng-cli"
    # JSON Lines: beside wc -l, jq, zstd -dc and the Python loop.
    PYTHONPATH="$BUILD_DIR-bench/python" /usr/bin/python3 bench/jsonl_bench.py \
      "$BUILD_DIR-bench/cli/ruseng-cli" "$corpus" "$BUILD_DIR-bench/bench/corpora"
    PYTHONPATH="$BUILD_DIR-bench/python" /usr/bin/python3 bench/python_census.py \
      "$BUILD_DIR-bench/bench/libcensus_timer.so"
    PYTHONPATH="$BUILD_DIR-bench/python" /usr/bin/python3 bench/python_columns.py \
      "$corpus" "$BUILD_DIR-bench/cli/ruseng-cli" "$BUILD_DIR-bench/bench/corpora"
    held_out="$BUILD_DIR-bench/bench/russian-held-out.utf8"
    RUSSIAN_CORPUS_SOURCES="fortunes guide" bench/russian_corpus.sh "$held_out"
    "$BUILD_DIR-bench/bench/detect_accuracy" --corpus="$held_out" --samples=400
    bench/detect_speed.sh "$BUILD_DIR-bench/cli/ruseng-cli" "$held_out"
    ;;
  package)
    # Debian's build flags, all hardening on; the packages' files go under /usr.
    # CPack dates them by the last commit (packaging/source_date_epoch.cmake).
    PACKAGES+=(lintian)
    install_packages
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
      LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
      build "$BUILD_DIR-package" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DRUSENG_BUILD_TESTS=OFF
    rm -f "$BUILD_DIR-package"/*.deb
    (cd "$BUILD_DIR-package" && cpack -G DEB)
    echo "== lintian"
    lintian --display-info --tag-display-limit 0 "$BUILD_DIR-package"/*.deb || true
    ls -l "$BUILD_DIR-package"/*.deb
    ;;
  fuzz)
    # ./dev.sh fuzz [TARGET]... [SECONDS]: each target (all by default) from
    # its seed corpus until it has run 10 million inputs or SECONDS (600 by
    # default) have passed, whichever comes first.
    PACKAGES+=(clang libclang-rt-14-dev)
    install_packages
    shift
    seconds=600
    targets=()
    for arg in "$@"; do
      if [[ $arg =~ ^[0-9]+$ ]]; then seconds=$arg; else targets+=("$arg"); fi
    done
    CC=clang CXX=clang++ build "$BUILD_DIR-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DRUSENG_BUILD_FUZZ=ON -DRUSENG_BUILD_TESTS=OFF
    if [ ${#targets[@]} -eq 0 ]; then
      for target in "$BUILD_DIR-fuzz"/fuzz/fuzz_*; do targets+=("${target##*/fuzz_}"); done
    fi
    mkdir -p "$BUILD_DIR-fuzz/findings"
    for name in "${targets[@]}"; do
      target="$BUILD_DIR-fuzz/fuzz/fuzz_$name"
      [ -x "$target" ] || { echo "no fuzz target $name" >&2; exit 2; }
      work="$BUILD_DIR-fuzz/corpus/$name"
      mkdir -p "$work"
      echo "== $name: up to 10000000 runs or ${seconds}s"
      # New inputs go to the work folder; the seed corpus is only read. An
      # input that takes 10 s is a hang and stops the run like a crash.
      "$target" -runs=10000000 -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$BUILD_DIR-fuzz/findings/$name-" "$work" "fuzz/corpus/$name" \
        2>"$work.log" || { tail -50 "$work.log"; exit 1; }
      grep -E "^#[0-9]+.*(DONE|cov:)" "$work.log" | tail -1
      grep -E "stat::number_of_executed_units" "$work.log"
    done
    ;;
  *)
    echo "usage: $0 run|test|build|bench|package|fuzz [TARGET]... [SECONDS]" >&2
    exit 2
    ;;
esac
