#!/usr/bin/env bash
# Builds the Debian packages remdisk, upflash, ctlcfg, libctlcfgapi1, libctlcfgapi-dev and
# vantro-hostipmi with Debian's own tools (dpkg-buildpackage, debhelper), checks them with
# lintian (any error fails), builds the Ansible collection's tarball (vantro-hosttools-VERSION.tar.gz,
# installable offline with ansible-galaxy) beside them, and prints the folder that holds them as its last line on
# standard output; everything else goes to standard error.
#   scripts/package.sh            packages in build-deb/
#   PKG_OUT=/some/folder scripts/package.sh
# The test suite is not run here (nocheck): CI runs it on its own.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${PKG_OUT:-$root/build-deb}
jobs=${JOBS:-2}

PACKAGES=(build-essential dpkg-dev debhelper lintian cmake libssl-dev pkg-config ansible-core)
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
  DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -b -us -uc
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
