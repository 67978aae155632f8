#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine (run as root, or with sudo).
#   scripts/install-deps.sh          the native (x86-64) build
#   scripts/install-deps.sh i386     also the 32-bit x86 build: the i386 architecture and its libraries
#   scripts/install-deps.sh guest    the 32-bit build and the guest rig (tests/guest): QEMU, the tools
#                                    that assemble its initramfs; the kernel package itself is fetched
#                                    by the rig with apt-get download into its cache
#   scripts/install-deps.sh bench    also the NBD servers and client the read-path benchmark compares with
set -euo pipefail
target=${1:-native}

PACKAGES=(
  cmake make g++ clang libclang-rt-14-dev pkg-config   # build; clang for libFuzzer
  libgtest-dev libgmock-dev libbenchmark-dev            # tests and benchmarks
  libssl-dev openssl zlib1g-dev                         # TLS; zlib only to cross-check CRC-32 in tests
  nlohmann-json3-dev                                    # ctlcfg: JSON output and input
  genisoimage                                           # demo and tests build ISO images
  dosfstools fdisk fusefat fuse3 util-linux mtools      # virtual USB device: FAT image, fdisk -l, FUSE mount, reading it back
  openipmi ipmitool                                     # an independent BMC and client for cross-checks
  python3 gnutls-bin                                    # TLS test peers of every vintage (Python ssl, GnuTLS)
  ansible-core ansible                                  # the collection vantro.hosttools: ansible-playbook, ansible-galaxy,
                                                        # ansible-test; ansible for its JSON callback (ansible.posix.json)
  python3-pytest python3-pytest-forked python3-pytest-xdist python3-mock  # the collection's unit tests
  yamllint ansible-lint pyflakes3                       # the collection's offline sanity checks
)

# The 32-bit build: gcc -m32 and the i386 multiarch libraries it links (benchmarks stay off there).
I386_PACKAGES=(
  g++-multilib
  libssl-dev:i386 zlib1g-dev:i386 libgtest-dev:i386 libgmock-dev:i386
)

# The guest rig: QEMU (TCG), busybox for the guest's userland, kmod for module dependencies,
# cpio to look into its archives, binutils' strip for smaller programs in the guest.
GUEST_PACKAGES=(
  qemu-system-x86 busybox-static kmod cpio binutils
)

# bench/remdisk_vs_nbd_bench: nbdkit and qemu-nbd serve the image over TLS, nbdcopy reads it.
# bench/ctlcfg_lan_checkout_bench: FreeIPMI's ipmi-config checks out over the LAN beside ctlcfg.
BENCH_PACKAGES=(
  nbdkit qemu-utils libnbd-bin freeipmi-tools
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo

wanted=("${PACKAGES[@]}")
case "$target" in
  native) ;;
  bench) wanted+=("${BENCH_PACKAGES[@]}") ;;
  i386|guest)
    wanted+=("${I386_PACKAGES[@]}")
    [ "$target" = guest ] && wanted+=("${GUEST_PACKAGES[@]}")
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      $SUDO dpkg --add-architecture i386
    fi
    ;;
  *)
    echo "usage: $0 [native|i386|guest|bench]" >&2
    exit 2
    ;;
esac

bash "$(dirname "$0")/ensure-packages.sh" "${wanted[@]}"
