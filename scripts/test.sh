#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the whole test suite.
#   scripts/test.sh                 normal build in build/
#   scripts/test.sh sanitize        AddressSanitizer + UndefinedBehaviorSanitizer (clang) in build-asan/,
#                                   with the libFuzzer targets, each run briefly
#   scripts/test.sh tsan            ThreadSanitizer build in build-tsan/, the thread tests only
#   scripts/test.sh i386            32-bit x86 build (gcc -m32, i386 multiarch libraries) in build-i386/:
#                                   every program, library and test is 32-bit
#   scripts/test.sh guest           the guest rig (tests/guest): builds what the guest runs in build/ and
#                                   build-i386/ (reusing both), boots Debian's kernel under QEMU once per
#                                   scenario in build-guest/ (kernel and base initramfs cached there)
#   scripts/test.sh ansible         the Ansible collection (label ansible): unit tests, offline sanity checks and
#                                   playbooks against simulated controllers, with what they drive built in build/
# VANTRO_CTEST_EXCLUDE=LABEL leaves the tests of that label out of the normal run (CI runs them as a stage).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-normal}
jobs=${JOBS:-2}

if [ "$mode" = i386 ] || [ "$mode" = guest ]; then
  bash scripts/install-deps.sh "$mode"
else
  bash scripts/install-deps.sh
fi

case "$mode" in
  normal)
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build build -j"$jobs"
    ctest --test-dir build --output-on-failure -j"$jobs" ${VANTRO_CTEST_EXCLUDE:+-LE "$VANTRO_CTEST_EXCLUDE"}
    ;;
  ansible)
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build build -j"$jobs" --target ctlcfg Remdisk upflash vantro-sim hstipm32 hstbas32 hstapi32
    ctest --test-dir build --output-on-failure -j"$jobs" -L ansible
    ;;
  sanitize)
    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DVANTRO_SANITIZE=ON -DVANTRO_FUZZ=ON -DVANTRO_BENCH=OFF
    cmake --build build-asan -j"$jobs"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --test-dir build-asan --output-on-failure -j"$jobs"
    bash scripts/run-fuzzers.sh build-asan/fuzz "${FUZZ_SECONDS:-15}"
    ;;
  tsan)
    cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DVANTRO_TSAN=ON -DVANTRO_BENCH=OFF
    # Only the programs that hold thread tests (and what they run) are built.
    cmake --build build-tsan -j"$jobs" --target remdisk_tests sim_tests e2e_tests
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
      ctest --test-dir build-tsan --output-on-failure -j"$jobs" -R "${TSAN_TESTS:-Thread|Monitor|Session|Socket}"
    ;;
  i386)
    # Benchmarks are off: they would only add build time, since speed is measured on the
    # native build. Fuzzers are off too: libFuzzer runs in the clang sanitizer build.
    cmake -S . -B build-i386 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686.cmake -DVANTRO_BENCH=OFF -DVANTRO_FUZZ=OFF
    cmake --build build-i386 -j"$jobs"
    ctest --test-dir build-i386 --output-on-failure -j"$jobs"
    ;;
  guest)
    # Only what the scenarios run is built here; the other stages build the rest.
    targets=(Remdisk upflash vantro-sim remdisk_tests upflash_tests hstipm32 hstbas32 hstapi32)
    [ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build build -j"$jobs" --target "${targets[@]}"
    [ -f build-i386/CMakeCache.txt ] || cmake -S . -B build-i386 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686.cmake -DVANTRO_BENCH=OFF -DVANTRO_FUZZ=OFF
    cmake --build build-i386 -j"$jobs" --target "${targets[@]}"
    cmake -S tests/guest -B build-guest -DVANTRO_BUILD="$PWD/build" -DVANTRO_BUILD_I386="$PWD/build-i386"
    ctest --test-dir build-guest -L guest --output-on-failure -j"$jobs"
    ;;
  *)
    echo "usage: $0 [normal|sanitize|tsan|i386|guest|ansible]" >&2
    exit 2
    ;;
esac
