#!/usr/bin/env bash
# Installs what is missing, builds the library, runs the whole test suite
# and then holds the documentation to the build (scripts/check-docs.py),
# the tamper map's measurement to running on a small sample, and the Python
# package's wheel to its tests (scripts/test-python.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh python3
bash scripts/install-sdk.sh
build=${QUARN_BUILD_DIR:-build}
cmake -S . -B "$build" -DQUARN_WERROR=ON
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
/usr/bin/python3 scripts/check-docs.py --build "$build"
# The tamper map's measurement, on one photograph of each set: that it runs.
bash scripts/tamper-quality.sh --sample "$build" >/dev/null
QUARN_BUILD_DIR="$build" bash scripts/test-python.sh
