#!/usr/bin/env bash
# Builds quarnmark and the plain-codec reference and prints the table of the
# README's "Where a still was altered": photographs of Debian's
# python3-skimage data saved as stills, edited with real tools, their tamper
# maps held to the cells each edit changed. Not part of CI.
#
#   scripts/tamper-quality.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh imagemagick python3-pil python3-numpy python3-skimage \
  libjpeg-turbo-progs
build=${1:-build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" --target quarnmark quarn_changed_cells -j "$(nproc)" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 scripts/tamper_quality.py "$build" "$work"
