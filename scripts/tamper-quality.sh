#!/usr/bin/env bash
# Builds quarnmark and the plain-codec reference, holds the tamper maps of
# photographs of Debian's python3-skimage data, saved as stills and edited
# with real tools, to the cells each edit changed, and writes the table into
# docs/tamper-map.md, between its markers. Not part of CI; check-docs.py
# holds the table it wrote to a table's shape.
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
/usr/bin/python3 scripts/tamper_quality.py "$build" "$work/stills" >"$work/table.md"
cat "$work/table.md"
/usr/bin/python3 scripts/docs_block.py docs/tamper-map.md tamper-quality.sh <"$work/table.md"
