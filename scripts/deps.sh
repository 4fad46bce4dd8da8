#!/usr/bin/env bash
# Installs what building and testing need on Debian 12 (as root, or through sudo).
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config lsof
      qtbase5-dev qtbase5-dev-tools libqt5charts5-dev libqt5svg5-dev qttools5-dev qttools5-dev-tools
      libssl-dev libfreetype-dev zlib1g-dev zip unzip openssl xvfb xauth psmisc iproute2 procps kmod
      fonts-liberation2 fonts-noto-cjk)
missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
