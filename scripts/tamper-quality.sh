#!/usr/bin/env bash
# Builds quarnmark and the plain-codec reference, holds the tamper maps of
# photographs of Debian's python3-skimage data, saved as stills and edited
# with real tools, to the cells each edit changed, and writes the tables
# into docs/tamper-map.md, between their markers: one for the photographs
# the map's settings were chosen on, one for those held apart. Not part of
# CI; check-docs.py holds the tables it wrote to a table's shape.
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
/usr/bin/python3 scripts/tamper_quality.py "$build" "$work/chosen" >"$work/chosen.md"
/usr/bin/python3 scripts/tamper_quality.py "$build" "$work/held" --held-apart >"$work/held.md"
cat "$work/chosen.md" "$work/held.md"
/usr/bin/python3 scripts/docs_block.py docs/tamper-map.md tamper-quality.sh <"$work/chosen.md"
/usr/bin/python3 scripts/docs_block.py docs/tamper-map.md 'tamper-quality.sh: held apart' \
  <"$work/held.md"
