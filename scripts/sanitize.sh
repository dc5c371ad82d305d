#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer and UndefinedBehavior-
# Sanitizer, against a codec built from Debian's source with the same
# instrumentation, and runs it. Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=sanitized-suite.sh
source scripts/sanitized-suite.sh

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
sanitized_suite sanitize "${QUARN_SANITIZE_BUILD_DIR:-build-sanitize}" QUARN_SANITIZE
