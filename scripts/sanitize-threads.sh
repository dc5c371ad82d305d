#!/usr/bin/env bash
# Builds the whole test suite with ThreadSanitizer, against a codec built
# from Debian's source with the same instrumentation, and runs it. Any
# report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=sanitized-suite.sh
source scripts/sanitized-suite.sh

export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan-suppressions.txt"
sanitized_suite thread "${QUARN_THREAD_BUILD_DIR:-build-thread}" QUARN_SANITIZE_THREADS
