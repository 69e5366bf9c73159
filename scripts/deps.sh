#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, when any is missing.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev openssl libc-ares-dev libsqlite3-dev
  qt6-base-dev libgl-dev
  libcli11-dev nlohmann-json3-dev
  xvfb xauth imagemagick
  nginx python3 python3-cryptography curl
  python3-httpbin gunicorn
  libkrb5-dev gss-ntlmssp
  squid tinyproxy dante-server microsocks openssh-server openssh-client apache2-utils
  man-db dpkg-dev file mmdebstrap
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing packages… ${missing[*]}" >&2
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# Server packages are for the tests, which start their own instances: no service starts
# at installation (policy-rc.d answers "not allowed" for the time of the install).
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod +x "$policy"
  trap '$SUDO rm -f "$policy"' EXIT
fi
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
