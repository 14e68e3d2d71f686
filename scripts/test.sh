#!/usr/bin/env bash
# Builds everything and runs every test (C++ and JVM) under CTest in three
# trees: the normal build (build/); AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer (build-sanitize/); and clang's libFuzzer targets, each for a
# bounded time from its committed seeds (build-fuzz/). The kernel tests (label
# kernel) run in both of the first two trees, each suite in a QEMU guest on
# Debian's own kernel; the trees share the guest's boot files.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# Runs a tree's tests. A kernel test that could not start a guest says why in
# its output; the reasons are repeated at the end, so that no skip goes unseen.
run_tests() {
  local tree=$1 status=0 reasons
  rm -rf "$tree/kernel-runs"
  ctest --test-dir "$tree" --output-on-failure -j "$jobs" || status=$?
  reasons=$(cat "$tree"/kernel-runs/*/skipped 2>/dev/null | sort -u || true)
  if [[ -n $reasons ]]; then
    echo "#####################################################################"
    echo "# kernel tests SKIPPED in $tree/: $reasons"
    echo "#####################################################################"
  fi
  return "$status"
}

bash scripts/build.sh
run_tests build

BUILD_DIR=build-sanitize bash scripts/build.sh -DNATIVEIOPIPE_SANITIZE=ON \
  -DNATIVEIOPIPE_KERNEL_BOOT_FILES="$PWD/build/kernel-guest"
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:strict_string_checks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_tests build-sanitize

# The fuzzers, each for a bounded time from its committed seeds.
cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DNATIVEIOPIPE_FUZZ=ON >/dev/null
cmake --build build-fuzz --target fuzzers -j "$jobs"
ctest --test-dir build-fuzz -L fuzz --output-on-failure -j "$jobs"
