#!/usr/bin/env bash
# Installs every Debian and npm package that building, running and testing need.
# Safe to run again: packages already present are skipped quickly.
set -euo pipefail
cd "$(dirname "$0")/.."

apt_packages=(
  build-essential cmake pkg-config ninja-build clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libyaml-cpp-dev
  libarchive-dev libbz2-dev zlib1g-dev libbrotli-dev libspdlog-dev libfmt-dev libicu-dev
  libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev clang-16 libclang-rt-16-dev
  xvfb xauth xdotool p7zip-full zip unzip chromium python3
  x11-utils x11-apps iproute2 openssl
  # A window manager for the system tests that need one (close requests it relays, a window
  # another program destroys), and the client that asks it to close a window.
  openbox wmctrl
  # Real glyphs for every catalogue's script, so that the page's layout test measures
  # Devanagari, Tamil, Thai, Armenian and CJK texts as a user's system draws them.
  fonts-noto-core fonts-noto-cjk
)

# The machine images carry Node.js; elsewhere Debian's packages stand in.
command -v node >/dev/null 2>&1 || apt_packages+=(nodejs npm)

missing=()
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -f frontend/package.json ]; then
  (cd frontend && { [ -d node_modules ] && [ node_modules -nt package-lock.json ] || npm ci --no-audit --no-fund; })
fi
