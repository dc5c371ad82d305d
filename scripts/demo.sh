#!/usr/bin/env bash
# The whole job in one command: installs what is missing (as root, with
# apt-get), builds quarnmark if needed and runs its demo, which saves, checks
# and alters stills in DIR (default ./quarnmark-demo).
#
#   bash scripts/demo.sh [DIR]
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUARN_BUILD_DIR:-$repo/build}

bash "$repo/scripts/install-deps.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$build" >/dev/null
fi
echo "Building quarnmark in $build ..." >&2
cmake --build "$build" -j "$(nproc)" --target quarnmark >/dev/null
"$build/bin/quarnmark" demo "$@"
