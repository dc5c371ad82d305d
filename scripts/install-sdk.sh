#!/usr/bin/env bash
# Installs the C2PA reference SDK that the tests read the stills with: the
# npm package pinned in tests/c2pa/package-lock.json, with Node from
# Debian's nodejs and npm packages when the machine has no Node yet. A
# second run with the same lock file changes nothing.
set -euo pipefail
cd "$(dirname "$0")/../tests/c2pa"

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-sdk: Node and npm are missing: install them (as root: apt-get install nodejs npm) and run again" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends nodejs npm
fi

stamp=node_modules/.quarn-lock-stamp
if [[ -f $stamp && "$(cat "$stamp")" == "$(sha256sum package-lock.json)" ]]; then
  exit 0
fi
npm ci --no-audit --no-fund --loglevel=error
sha256sum package-lock.json >"$stamp"
