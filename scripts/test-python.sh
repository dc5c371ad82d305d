#!/usr/bin/env bash
# Builds the library if needed, builds the Python wheel offline with Debian's
# own packages, installs it into a fresh virtual environment and runs the
# package's tests there; with --bench, runs the cluster benchmark there
# instead and writes its section of BENCHMARKS.md.
#
#   scripts/test-python.sh [--bench]
#   QUARN_BUILD_DIR   the library's build folder (default build)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"

bash scripts/install-deps.sh
build=$(realpath -m "${QUARN_BUILD_DIR:-build}")
if [ ! -f "$build/src/libQuarnWatermark.so" ] || [ ! -x "$build/bin/quarnmark" ]; then
  cmake -S . -B "$build" -DQUARN_WERROR=ON >/dev/null
  cmake --build "$build" -j "$(nproc)" --target QuarnWatermark quarnmark >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Debian's numpy, pandas and distributed belong to /usr/bin/python3, whatever
# python3 comes first on the PATH; the environment sees them.
(cd python && QUARN_LIBRARY_DIR="$build/src" \
  /usr/bin/python3 -m build --no-isolation --wheel --outdir "$work/dist" >"$work/build.log" 2>&1) ||
  { cat "$work/build.log" >&2; exit 1; }
rm -rf python/build python/src/*.egg-info
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install --quiet --no-index "$work"/dist/*.whl

# From outside the source tree, so that the installed package is the one run.
cd "$work"
if [ "${1:-}" = --bench ]; then
  "$work/venv/bin/python" "$repo/python/bench/batch_bench.py" "$build/bin/quarnmark" \
    "$repo/BENCHMARKS.md"
  exit
fi
status=0
QUARN_BUILD_DIR="$build" "$work/venv/bin/python" -m pytest -q -p no:cacheprovider \
  "$repo/python/tests" || status=$?
if [ "$status" -eq 5 ]; then
  echo "test-python: pytest collected no tests" >&2
  exit 1
fi
exit "$status"
