#!/usr/bin/env bash
# Installs what is missing, builds the library and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/install-sdk.sh
build=${QUARN_BUILD_DIR:-build}
cmake -S . -B "$build" -DQUARN_WERROR=ON
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
