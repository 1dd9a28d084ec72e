#!/usr/bin/env bash
# `pip install .` of a copy of the source tree into a fresh virtual
# environment (with the system's site packages for NumPy and the build
# backend, and no index: the build needs no network), then the installed
# package imported, its metadata read, and a typed consumer checked with
# mypy --strict against the installed stub. Exits 77 (skipped) without venv
# or mypy.
#   pip_install_test.sh PYTHON SOURCE_DIR
set -euo pipefail
python=$1 source=$2
"$python" -c 'import venv, ensurepip' 2>/dev/null || { echo "no venv: skipped"; exit 77; }
command -v mypy >/dev/null || { echo "no mypy: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$python" - "$source" "$work/src" <<'PY'
import shutil, sys
shutil.copytree(sys.argv[1], sys.argv[2], ignore=shutil.ignore_patterns("build*", ".git"))
PY
"$python" -m venv --system-site-packages "$work/venv"
(cd "$work/src" && "$work/venv/bin/pip" install --quiet --no-build-isolation --no-index .)

cd "$work"
"$work/venv/bin/python" - "$work/venv" <<'PY'
import importlib.metadata, sys, ruseng
assert ruseng.__file__.startswith(sys.argv[1]), ruseng.__file__
assert importlib.metadata.version("ruseng") == ruseng.__version__
meta = importlib.metadata.metadata("ruseng")
assert meta["License"] == "MIT" and meta["Summary"], dict(meta)
assert ruseng.count_text("ab\nвг").percent_text == "50%"
print("installed", ruseng.__version__, "at", ruseng.__file__)
PY
cp "$source/python/tests/typed/consumer.py" "$work/"
mypy --strict --no-incremental --python-executable "$work/venv/bin/python" "$work/consumer.py"
# The stub must be what is checked: a wrong use is refused.
printf 'import ruseng\nruseng.count_text(b"bytes")\n' >"$work/wrong.py"
if mypy --strict --no-incremental --python-executable "$work/venv/bin/python" "$work/wrong.py" >/dev/null; then
  echo "FAIL: mypy took count_text(bytes)"
  exit 1
fi
