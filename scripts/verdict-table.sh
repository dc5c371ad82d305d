#!/usr/bin/env bash
# Builds quarnmark and prints the table of the README's "What a verdict
# means": photographs of Debian's python3-skimage data saved as stills,
# edited with real tools and verified. Not part of CI.
#
#   scripts/verdict-table.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh imagemagick python3-pil python3-numpy python3-skimage \
  libjpeg-turbo-progs libimage-exiftool-perl jhead exiv2
build=${1:-build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" --target quarnmark -j "$(nproc)" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 scripts/verdict_table.py "$build/bin/quarnmark" "$work"
