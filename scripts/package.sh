#!/usr/bin/env bash
# Builds the Debian packages remdisk, upflash, ctlcfg, libctlcfgapi1, libctlcfgapi-dev and
# vantro-hostipmi with Debian's own tools (dpkg-buildpackage, debhelper), checks them with
# lintian (any error fails), builds the Ansible collection's tarball (vantro-hosttools-VERSION.tar.gz,
# installable offline with ansible-galaxy) beside them, and prints the folder that holds them as its
# last line on standard output; everything else goes to standard error.
#   scripts/package.sh            this machine's architecture, packages in build-deb/
#   scripts/package.sh i386       32-bit x86, cross-built with Debian's i686 cross compiler
#                                 against the i386 development packages, in build-deb-i386/
#   PKG_OUT=/some/folder scripts/package.sh [i386]
# The test suite is not run here (nocheck): CI runs it on its own.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
arch=${1:-$(dpkg-architecture -qDEB_BUILD_ARCH)}
jobs=${JOBS:-2}

PACKAGES=(build-essential dpkg-dev debhelper lintian cmake libssl-dev pkg-config ansible-core)
build_args=(-b -us -uc)
if [ "$arch" = "$(dpkg-architecture -qDEB_BUILD_ARCH)" ]; then
  out=${PKG_OUT:-$root/build-deb}
else
  out=${PKG_OUT:-$root/build-deb-$arch}
  # A cross build: the architecture and its development packages (scripts/install-deps.sh),
  # its C++ runtime (so that dpkg-shlibdeps names libstdc++6, not the 64-bit system's biarch
  # lib32stdc++6) and Debian's cross compiler for it.
  bash scripts/install-deps.sh "$arch" >&2
  gnu_type=$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)
  PACKAGES+=("libssl-dev:$arch" "libstdc++6:$arch" "g++-$gnu_type")
  build_args+=(-a "$arch" "-Pcross,nocheck")
fi
bash scripts/ensure-packages.sh "${PACKAGES[@]}"

# dpkg-buildpackage works in the source folder and writes the packages next to it, so it
# runs on a copy in a scratch folder: the worktree and its parent stay as they are.
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src="$work/vantro-$version"
mkdir -p "$src"
tar -C "$root" --exclude=./.git --exclude='./build*' --exclude=./out -cf - . | tar -C "$src" -xf -
(
  cd "$src"
  DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage "${build_args[@]}"
) >&2

mkdir -p "$out"
rm -f "$out"/*.deb "$out"/*.changes "$out"/*.buildinfo
mv "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out"/

echo "package: lintian" >&2
lintian --fail-on error --display-info "$out"/*.changes >&2 || {
  echo "package: lintian reports errors" >&2
  exit 1
}
echo "package: the Ansible collection" >&2
rm -f "$out"/vantro-hosttools-*.tar.gz
ansible-galaxy collection build "$root/ansible/ansible_collections/vantro/hosttools" --output-path "$out" >&2
ls -l "$out" >&2
echo "$out"
