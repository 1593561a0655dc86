#!/usr/bin/env bash
# Installs the Debian packages the builds and tests need, when any is missing.
#   tools/install-deps.sh          native build and tests (with clang and LLVM for the fuzz targets)
#   tools/install-deps.sh windows  also MinGW-w64, Wine (32-bit), Xvfb, fonts and the Japanese locale
set -euo pipefail

native=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev llvm)
windows=(g++-mingw-w64-i686 binutils-mingw-w64-i686 mingw-w64-i686-dev wine wine32 wine64 xvfb xauth
         x11-utils imagemagick fonts-ipafont-gothic locales)

want=("${native[@]}")
if [ "${1:-}" = windows ]; then
  want+=("${windows[@]}")
fi

missing=()
for pkg in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  if printf '%s\n' "${missing[@]}" | grep -q ':i386\|^wine32$'; then
    $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "${1:-}" = windows ] && ! locale -a 2>/dev/null | grep -qi '^ja_JP.utf8$'; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
fi
