#!/usr/bin/env bash
# Installs every Debian package Orvandel needs to build and to run its tests, and the packages
# named as arguments besides (scripts/bench.sh names the tools it compares with).
# Idempotent: when everything is present it only asks dpkg and returns at once.
#
#   scripts/bootstrap.sh [PACKAGE...]
set -euo pipefail

# Build tool chain and what CMake looks for (CMakeLists.txt, tests/ and bench/CMakeLists.txt).
build_packages=(
  cmake ninja-build g++ pkg-config ccache
  zlib1g-dev libdeflate-dev libsqlite3-dev nettle-dev
  libacl1-dev libburn-dev libcurl4-openssl-dev libdbus-1-dev
  qt6-base-dev
  libgtest-dev libgmock-dev libudfread-dev libbenchmark-dev
)
# What the tests run or load: Qt's offscreen platform and a font with the Japanese glyphs, the
# independent readers our output is checked against (unzip, 7zz, python3's zipfile and gzip,
# gzip, udfinfo), setfacl/getfacl, strace, a private session bus (dbus-daemon, dbus-monitor,
# dbus-send), clang for the fuzz targets of CI, an X server without a screen for
# scripts/screenshots.sh, and what the package test builds and checks the Debian
# package with (dpkg-shlibdeps, lintian, appstreamcli, desktop-file-validate, man,
# bash-completion, xwininfo).
test_packages=(
  qt6-qpa-plugins fonts-noto-cjk
  python3 unzip 7zip gzip udftools acl strace dbus
  clang libclang-rt-14-dev
  xvfb xauth
  dpkg-dev lintian appstream desktop-file-utils man-db bash-completion x11-utils
)

wanted=("${build_packages[@]}" "${test_packages[@]}" "$@")
missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$package")
  fi
done
[ "${#missing[@]}" -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
echo "bootstrap: installing ${missing[*]}" >&2
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
