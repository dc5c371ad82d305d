#!/usr/bin/env bash
# Installs the Debian packages the build and tests need, if any is missing.
# Extra package names may be given as arguments.
set -euo pipefail

# chromium opens the HTML report in tests/tool_batch_tests.cpp.
packages=(build-essential cmake pkg-config libjpeg62-turbo-dev libgtest-dev
          libgmock-dev libbenchmark-dev libyuv-dev libpng-dev libstb-dev
          nlohmann-json3-dev libsodium-dev libssl-dev libcbor-dev openssl binutils chromium
          python3-numpy python3-pandas python3-distributed python3-pytest
          python3-build python3-setuptools python3-wheel python3-venv
          python3-pil python3-skimage "$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them (as root: apt-get install ${missing[*]}) and run again." >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
