#!/usr/bin/env bash
# Builds everything and runs every test (C++ and JVM) under CTest in three
# trees: the normal build (build/); AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer (build-sanitize/); and clang's libFuzzer targets, each for a
# bounded time from its committed seeds (build-fuzz/).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/build.sh
ctest --test-dir build --output-on-failure -j "$jobs"

BUILD_DIR=build-sanitize bash scripts/build.sh -DNATIVEIOPIPE_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:strict_string_checks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# The fuzzers, each for a bounded time from its committed seeds.
cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DNATIVEIOPIPE_FUZZ=ON >/dev/null
cmake --build build-fuzz --target fuzzers -j "$jobs"
ctest --test-dir build-fuzz -L fuzz --output-on-failure -j "$jobs"
