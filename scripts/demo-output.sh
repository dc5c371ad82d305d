#!/usr/bin/env bash
# Builds quarnmark, runs its demo in a fresh folder and writes what it
# prints into docs/demo.md, between its markers. check-docs.py, run by
# scripts/test.sh, runs the demo again and fails when the page no longer
# shows what it prints.
#
#   scripts/demo-output.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build=$(mkdir -p "${1:-build}" && cd "${1:-build}" && pwd)
cmake -S . -B "$build" >/dev/null
cmake --build "$build" --target quarnmark -j "$(nproc)" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The demo names its folder as given: run it where the default name is free.
(cd "$work" && "$build/bin/quarnmark" demo) >"$work/demo.txt"
/usr/bin/python3 scripts/docs_block.py docs/demo.md demo-output.sh --fence text <"$work/demo.txt"
