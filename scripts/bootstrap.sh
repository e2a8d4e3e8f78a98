#!/usr/bin/env bash
# Installs the Debian packages Halvorn builds and tests with. Safe to run again: it installs only
# what is missing and runs `apt-get update` at most once per run.
set -euo pipefail

PACKAGES=(
  cmake ninja-build make pkg-config g++
  libluajit-5.1-dev lua-cjson-dev lua-socket-dev lua-lpeg-dev lua-md5-dev
  libprotobuf-dev protobuf-compiler
  libssl-dev openssl libcurl4-openssl-dev curl nginx
  libarchive-dev liblzma-dev zlib1g-dev gzip xz-utils
  libsqlite3-dev nlohmann-json3-dev libcpp-httplib-dev libbrotli-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  7zip
  libfreetype-dev libfontconfig-dev fontconfig
  fonts-dejavu-core fonts-wqy-microhei fonts-noto-cjk fonts-noto-color-emoji
  libsdl2-dev libvorbis-dev libegl-dev libgles-dev libgl1-mesa-dri libpng-dev xvfb xauth
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  SUDO=(sudo -n)
else
  echo "bootstrap: these packages are missing and I cannot install them (not root, no sudo):" >&2
  echo "  ${missing[*]}" >&2
  echo "bootstrap: install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

echo "bootstrap: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
