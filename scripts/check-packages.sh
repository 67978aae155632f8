#!/usr/bin/env bash
# Checks the Debian packages that scripts/package.sh built, as a user of them would:
# - libctlcfgapi1 and libctlcfgapi-dev unpacked into a scratch root: a C program compiled
#   with nothing but what pkg-config says, linked to libctlcfgapi.so.1 from that root, runs;
#   a CMake project finds the library with find_package(ctlcfgapi) and builds; the packaged
#   ctlcfg runs on the packaged library;
# - every manual page in the packages formats without a warning (mandoc and groff).
#   scripts/check-packages.sh <folder with the .deb files>
set -euo pipefail
cd "$(dirname "$0")/.."
debs=$(cd "$1" && pwd)

PACKAGES=(dpkg-dev pkg-config cmake gcc mandoc groff-base)
bash scripts/ensure-packages.sh "${PACKAGES[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
one_deb() {
  local found=("$debs/$1"_*.deb)
  [ -f "${found[0]}" ] || { echo "check-packages: no $1 package in $debs" >&2; exit 1; }
  echo "${found[0]}"
}
for p in remdisk upflash ctlcfg libctlcfgapi1 libctlcfgapi-dev; do
  dpkg-deb -x "$(one_deb "$p")" "$work/all"
done
dpkg-deb -x "$(one_deb libctlcfgapi1)" "$work/root"
dpkg-deb -x "$(one_deb libctlcfgapi-dev)" "$work/root"

triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir="$work/root/usr/lib/$triplet"
if [ ! -e "$libdir/libctlcfgapi.so.1" ]; then
  echo "check-packages: libctlcfgapi1 holds no libctlcfgapi.so.1" >&2
  exit 1
fi

# pkg-config alone: only the unpacked root's pkg-config folder, nothing of the system's.
export PKG_CONFIG_LIBDIR="$libdir/pkgconfig"
unset PKG_CONFIG_PATH
cflags=$(pkg-config --cflags ctlcfgapi)
libs=$(pkg-config --libs ctlcfgapi)
echo "check-packages: pkg-config ctlcfgapi $(pkg-config --modversion ctlcfgapi): $cflags $libs"
# shellcheck disable=SC2086
gcc -std=c99 -Wall -Wextra -pedantic -Werror -o "$work/caller" tests/packaging/ctlcfgapi_caller.c \
  $cflags $libs
# The program must use the unpacked library, not one the machine may have installed.
loads=$(LD_LIBRARY_PATH="$libdir" ldd "$work/caller")
case "$loads" in
  *"$libdir/libctlcfgapi.so.1 "*) ;;
  *)
    echo "check-packages: the program does not load the unpacked libctlcfgapi.so.1:" >&2
    echo "$loads" >&2
    exit 1
    ;;
esac
LD_LIBRARY_PATH="$libdir" "$work/caller"

# The packaged ctlcfg runs on the packaged library (its settings table needs no controller),
# and its bash completion is where bash-completion looks.
dpkg-deb -x "$(one_deb ctlcfg)" "$work/root"
keys=$(LD_LIBRARY_PATH="$libdir" "$work/root/usr/bin/ctlcfg" list keys | wc -l)
[ "$keys" -gt 0 ] || { echo "check-packages: the packaged ctlcfg lists no settings" >&2; exit 1; }
[ -f "$work/root/usr/share/bash-completion/completions/ctlcfg" ] ||
  { echo "check-packages: ctlcfg has no bash completion" >&2; exit 1; }
bash -n "$work/root/usr/share/bash-completion/completions/ctlcfg"
echo "check-packages: ctlcfg runs ($keys settings) and has its completion"

# find_package(ctlcfgapi) from the unpacked root.
mkdir -p "$work/cmake-src"
cp tests/packaging/ctlcfgapi_caller.c "$work/cmake-src/"
cat >"$work/cmake-src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.18)
project(ctlcfgapi_consumer C)
find_package(ctlcfgapi 1.0 REQUIRED)
add_executable(caller ctlcfgapi_caller.c)
target_link_libraries(caller PRIVATE ctlcfgapi::ctlcfgapi)
CMAKE
cmake -S "$work/cmake-src" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$work/root/usr" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/cmake-build/caller" >/dev/null
echo "check-packages: find_package(ctlcfgapi) builds and runs"

# Manual pages, as installed.
pages=$(find "$work/all/usr/share/man" -type f -name '*.gz' | sort)
[ "$(echo "$pages" | wc -l)" -eq 4 ] || { echo "check-packages: expected 4 manual pages, found: $pages" >&2; exit 1; }
for page in $pages; do
  plain="$work/$(basename "$page" .gz)"
  zcat "$page" >"$plain"
  lint=$(mandoc -T lint -W warning "$plain" 2>&1 || true)
  fmt=$(groff -mandoc -ww -z "$plain" 2>&1 || true)
  if [ -n "$lint$fmt" ]; then
    echo "check-packages: $(basename "$page") has warnings:" >&2
    echo "$lint$fmt" >&2
    exit 1
  fi
  echo "check-packages: $(basename "$page") formats without warnings"
done
echo "check-packages: passed"
