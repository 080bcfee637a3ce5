#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, and any named
# as arguments (the other scripts' own tools). Idempotent: apt is asked only
# when a package is missing.
set -euo pipefail

packages=(
  cmake g++ make
  clang-14 libclang-rt-14-dev
  libicu-dev nlohmann-json3-dev libgtest-dev libgumbo-dev
  python3-dev python3-venv python3-pip python3-setuptools python3-wheel python3-pytest
  "$@"
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
