#!/usr/bin/env bash
# Builds quarnmark, measures the verdicts on photographs of Debian's
# python3-skimage data saved as stills, edited with real tools and verified,
# and writes the table into docs/verdict.md, between its markers. Not part
# of CI; check-docs.py holds the table it wrote to a table's shape.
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
/usr/bin/python3 scripts/verdict_table.py "$build/bin/quarnmark" "$work/stills" >"$work/table.md"
cat "$work/table.md"
/usr/bin/python3 scripts/docs_block.py docs/verdict.md verdict-table.sh <"$work/table.md"
