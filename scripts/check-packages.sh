#!/usr/bin/env bash
# Checks the Debian packages that scripts/package.sh built, as a user of them would:
# - libctlcfgapi1 and libctlcfgapi-dev unpacked into a scratch root: a C program compiled
#   with nothing but what pkg-config says, linked to libctlcfgapi.so.1 from that root, runs;
#   a CMake project finds the library with find_package(ctlcfgapi) and builds; the packaged
#   ctlcfg runs on the packaged library;
# - vantro-hostipmi puts the three host IPMI libraries where the deliverables find them by
#   bare name, none of them able to open a network connection, with the pelmodd service;
# - every manual page in the packages formats without a warning (mandoc and groff);
# - given a second folder of another architecture's packages (amd64 and i386), the Multi-Arch:
#   same packages of both can be installed side by side: every path they share holds the same
#   bytes.
# Packages of a foreign architecture (i386 on amd64) are checked the same way, their callers
# compiled with cmake/toolchain-i686.cmake's flags.
#   scripts/check-packages.sh <folder with the .deb files> [<folder of another architecture's>]
set -euo pipefail
cd "$(dirname "$0")/.."
debs=$(cd "$1" && pwd)
other=${2:+$(cd "$2" && pwd)}

PACKAGES=(dpkg-dev pkg-config cmake gcc mandoc groff-base binutils)
bash scripts/ensure-packages.sh "${PACKAGES[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
one_deb() {
  local found=("$debs/$1"_*.deb)
  [ -f "${found[0]}" ] || { echo "check-packages: no $1 package in $debs" >&2; exit 1; }
  echo "${found[0]}"
}
for p in remdisk upflash ctlcfg libctlcfgapi1 libctlcfgapi-dev vantro-hostipmi; do
  dpkg-deb -x "$(one_deb "$p")" "$work/all"
done
dpkg-deb -x "$(one_deb libctlcfgapi1)" "$work/root"
dpkg-deb -x "$(one_deb libctlcfgapi-dev)" "$work/root"

arch=$(dpkg-deb -f "$(one_deb libctlcfgapi1)" Architecture)
triplet=$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
cc=(gcc)
cmake_args=()
if [ "$arch" != "$(dpkg-architecture -qDEB_BUILD_ARCH)" ]; then
  [ "$arch" = i386 ] || { echo "check-packages: no way to run $arch programs here" >&2; exit 1; }
  cc=(gcc -m32 -march=i686)
  cmake_args=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-i686.cmake")
fi
echo "check-packages: $arch packages ($triplet)"

# Every program and library in the packages is built for their architecture.
case "$arch" in
  amd64) machine="Advanced Micro Devices X86-64" ;;
  i386) machine="Intel 80386" ;;
  *) machine="" ;;
esac
elves=0
while IFS= read -r -d '' f; do
  [ "$(head -c 4 "$f")" = $'\x7fELF' ] || continue
  got=$(readelf -h "$f" | sed -n 's/^ *Machine: *//p')
  [ -z "$machine" ] || [ "$got" = "$machine" ] ||
    { echo "check-packages: ${f#"$work/all"} is built for $got, not $arch" >&2; exit 1; }
  elves=$((elves + 1))
done < <(find "$work/all" -type f -print0)
echo "check-packages: $elves programs and libraries, all for $arch ($machine)"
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
"${cc[@]}" -std=c99 -Wall -Wextra -pedantic -Werror -o "$work/caller" tests/packaging/ctlcfgapi_caller.c \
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
cmake -S "$work/cmake-src" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$work/root/usr" "${cmake_args[@]}" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/cmake-build/caller" >/dev/null
echo "check-packages: find_package(ctlcfgapi) builds and runs"

# The host IPMI libraries: in the standard library folder (the loader's cache covers it, so a
# bare-name dlopen finds them), each with its bare name as SONAME, and without any socket call:
# they reach the controller only through the kernel's IPMI device.
hdir="$work/all/usr/lib/$triplet"
for lib in libhstipm32.so libhstbas32.so libhstapi32.so; do
  [ -f "$hdir/$lib" ] || { echo "check-packages: vantro-hostipmi holds no $hdir/$lib" >&2; exit 1; }
  soname=$(objdump -p "$hdir/$lib" | awk '$1 == "SONAME" {print $2}')
  [ "$soname" = "$lib" ] || { echo "check-packages: $lib has SONAME '$soname'" >&2; exit 1; }
  if nm -D --undefined-only "$hdir/$lib" | grep -Ew '(socket|connect|getaddrinfo)(@.*)?$' >&2; then
    echo "check-packages: $lib can open network connections" >&2
    exit 1
  fi
done
for f in usr/sbin/pelmodd etc/init.d/pelmodd usr/share/doc/vantro-hostipmi/examples/lxvexa.ini; do
  [ -f "$work/all/$f" ] || { echo "check-packages: vantro-hostipmi holds no /$f" >&2; exit 1; }
done
find "$work/all" -name pelmodd.service | grep -q . || { echo "check-packages: no pelmodd.service" >&2; exit 1; }
echo "check-packages: vantro-hostipmi's libraries, service and example are in place"

# Manual pages, as installed.
pages=$(find "$work/all/usr/share/man" -type f -name '*.gz' | sort)
[ "$(echo "$pages" | wc -l)" -eq 5 ] || { echo "check-packages: expected 5 manual pages, found: $pages" >&2; exit 1; }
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
# Side by side with the other architecture's Multi-Arch: same packages.
if [ -n "$other" ]; then
  for p in libctlcfgapi1 libctlcfgapi-dev vantro-hostipmi; do
    found=("$other/$p"_*.deb)
    [ -f "${found[0]}" ] || { echo "check-packages: no $p package in $other" >&2; exit 1; }
    [ "$(dpkg-deb -f "${found[0]}" Multi-Arch)" = same ] || { echo "check-packages: $p is not Multi-Arch: same" >&2; exit 1; }
    rm -rf "$work/a" "$work/b"
    dpkg-deb -x "$(one_deb "$p")" "$work/a"
    dpkg-deb -x "${found[0]}" "$work/b"
    (cd "$work/a" && find . -type f) | sort >"$work/files-a"
    (cd "$work/b" && find . -type f) | sort >"$work/files-b"
    shared=$(comm -12 "$work/files-a" "$work/files-b")
    [ -n "$shared" ] || { echo "check-packages: $p: the two architectures share no file" >&2; exit 1; }
    while read -r f; do
      cmp -s "$work/a/$f" "$work/b/$f" || { echo "check-packages: $p: ${f#.} differs between the architectures" >&2; exit 1; }
    done <<<"$shared"
    echo "check-packages: $p of both architectures installs side by side ($(echo "$shared" | wc -l) shared files, same bytes)"
  done
fi
echo "check-packages: passed"
