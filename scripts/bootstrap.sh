#!/usr/bin/env bash
# Installs every Debian package Orvandel needs to build, test and benchmark.
# Idempotent: when everything is present it only asks dpkg and returns at once.
set -euo pipefail

# Build tool chain and the libraries the program links.
build_packages=(
  cmake ninja-build g++ pkg-config ccache
  zlib1g-dev libdeflate-dev libsqlite3-dev nettle-dev
  libacl1-dev libburn-dev libcurl4-openssl-dev libdbus-1-dev
  qt6-base-dev qt6-qpa-plugins fonts-noto-cjk
)
# Tests, fuzzing and the independent readers our output is checked against.
test_packages=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  python3 unzip zip 7zip gzip attr acl
  udftools libudfread-dev sqlite3 dbus
  xvfb xauth
)
# Peer tools the benchmark script compares against.
bench_packages=(pigz rsync genisoimage hyperfine time)

wanted=("${build_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}")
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
