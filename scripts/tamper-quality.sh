#!/usr/bin/env bash
# Builds quarnmark and the plain-codec reference, holds the tamper maps of
# photographs from Debian packages, saved as stills and edited with real
# tools, to the MCUs each edit changed (scripts/tamper_quality.py says how),
# and writes the tables into docs/tamper-map.md, between their markers: one
# for python3-skimage's photographs, on which the map's settings are chosen,
# one for mate-backgrounds' nature photographs, held apart and only
# reported. With --sample it maps one photograph of each set and prints the
# tables without writing them (scripts/test.sh runs it so, in seconds).
#
#   scripts/tamper-quality.sh [--sample] [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

sample=()
if [ "${1:-}" = --sample ]; then
  sample=(--sample)
  shift
fi
bash scripts/install-deps.sh imagemagick fonts-dejavu-core python3-pil python3-numpy \
  python3-skimage mate-backgrounds
build=${1:-build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" --target quarnmark quarn_changed_cells -j "$(nproc)" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 scripts/tamper_quality.py "$build" "$work/tuning" --tuning "${sample[@]}" \
  >"$work/tuning.md"
/usr/bin/python3 scripts/tamper_quality.py "$build" "$work/held" --held-apart "${sample[@]}" \
  >"$work/held.md"
cat "$work/tuning.md" "$work/held.md"
[ ${#sample[@]} -eq 0 ] || exit 0
/usr/bin/python3 scripts/docs_block.py docs/tamper-map.md tamper-quality.sh <"$work/tuning.md"
/usr/bin/python3 scripts/docs_block.py docs/tamper-map.md 'tamper-quality.sh: held apart' \
  <"$work/held.md"
