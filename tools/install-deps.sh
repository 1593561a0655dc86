#!/usr/bin/env bash
# Installs the Debian packages the builds and tests need, when any is missing.
#   tools/install-deps.sh          native build and tests (with clang and LLVM for the fuzz targets)
#                                  and the virtual machine's cases (tests/vm: QEMU, a static
#                                  busybox, kmod, cpio and xz for the guest's kernel and initramfs)
#   tools/install-deps.sh windows  also MinGW-w64, Wine (32-bit), Xvfb, fonts and the Japanese locale,
#                                  and the sources of the run-time parts the Windows build rebuilds
#                                  for i586 (cmake/RunTimeI586.cmake)
set -euo pipefail

native=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev clang
        python3-pytest python3-pytest-xdist lintian dpkg-dev libsystemd-dev pkg-config python3-dbusmock dbus
        libclang-rt-14-dev llvm)
vm=(qemu-system-x86 busybox-static kmod cpio xz-utils)
windows=(g++-mingw-w64-i686 binutils-mingw-w64-i686 mingw-w64-i686-dev g++-multilib wine wine32 wine64 xvfb xauth
         x11-utils imagemagick fonts-ipafont-gothic locales gcc-12-source)

want=("${native[@]}" "${vm[@]}")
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

# MinGW-w64's C run-time comes as a source package only: its sources, of the version of the
# installed headers, are fetched with apt-get source through a private apt configuration that adds
# the source indexes of the system's own package sources, which stay as they are.
if [ "${1:-}" = windows ]; then
  mingw_version=$(dpkg-query -W -f='${Version}' mingw-w64-i686-dev)
  upstream=${mingw_version%-*}
  upstream=${upstream#*:}
  src=/usr/src/mingw-w64-source
  if [ ! -f "$src/mingw-w64_${upstream}.orig.tar.bz2" ]; then
    echo "fetching the source package mingw-w64 $mingw_version"
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    apt_dir=$(mktemp -d)
    mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial"
    for file in /etc/apt/sources.list.d/*.sources; do
      [ -f "$file" ] && sed 's/^Types:.*/Types: deb-src/' "$file" >"$apt_dir/parts/$(basename "$file")"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$file" ] && sed -n 's/^deb \(.*\)/deb-src \1/p' "$file" >"$apt_dir/parts/$(basename "$file")"
    done
    apt_options=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/parts"
                 -o "Dir::State::Lists=$apt_dir/lists" -o APT::Sandbox::User=root)
    $sudo apt-get "${apt_options[@]}" update -qq
    $sudo mkdir -p "$src"
    (cd "$src" && $sudo apt-get "${apt_options[@]}" source --download-only -qq "mingw-w64=$mingw_version")
    $sudo rm -rf "$apt_dir"
  fi
fi
