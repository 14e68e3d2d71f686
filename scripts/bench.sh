#!/usr/bin/env bash
# Builds, then runs every benchmark in full and prints the figures that
# docs/performance.md reports: the back end's hot paths (C++, virtual clock),
# a timed-out transaction on the real clock, the Java natives beside a
# baseline (through the whole stack and through the bridge alone), a
# real-clock stream of 8000 reports per second, and the cost of loading the
# library at a virtual machine's start.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null

echo "== machine"
nproc
lscpu | head -n 15
echo

echo "== C++: write-read, continuous read, enumeration (virtual clock, zero-latency devices)"
build/bench/pipe_benchmarks --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
echo

echo "== C++: timed-out transaction (real clock, default limit of 2.1 s)"
build/bench/real_clock_benchmarks
echo

echo "== Java: natives through the whole stack beside the baseline, and the 8000/s stream"
class_path=build/bench/lib/JavaBenchmarks.jar:build/bench/lib/BenchBaseline.jar
class_path+=:build/lib/simulated/ExampleApp.jar:build/lib/simulated/NativeIoPipe.jar
class_path+=:build/lib/simulated/SimPlatform.jar
java -Djava.library.path=build/lib/simulated:build/bench/lib -cp "$class_path" bench.JavaBenchmarks
echo

echo "== Java: the same calls through the bridge alone (over a pipe that only copies)"
java -Djava.library.path=build/bench/bridge-only:build/bench/lib -cp "$class_path" \
  bench.JavaBenchmarks --bridge-only
echo

echo "== Java: loading the library at a virtual machine's start, each way it can be found"
java -cp "$class_path" bench.LoadBenchmark build/lib/NativeIoPipe.jar build/lib
