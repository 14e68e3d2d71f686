#!/usr/bin/env bash
# Builds, then runs every benchmark in full and prints the figures that
# docs/performance.md reports: instruction counts per call by owner (under
# callgrind, scripts/bench-instructions.sh), the back end's hot paths (C++,
# virtual clock), the bridge's natives in a hosted virtual machine (C++, heap
# allocations per call), transactions on the real clock (answered after 0 and
# 125 us, and timed out), the Java natives beside a baseline and beside JNA
# (through the whole stack and through the bridge alone), real-clock streams
# of 1000 and 8000 reports per second with their delays, the cost of loading
# the library at a virtual machine's start and, on Linux, the Linux back end
# on emulated devices, from Java and beside raw libusb (time, CPU, context
# switches and, under strace, system calls per call). About five minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null

echo "== machine"
nproc
lscpu | head -n 15
uptime
git log -1 --format='commit %h'
java -version 2>&1 | head -n 2
g++ --version | head -n 1
valgrind --version
dpkg-query -W -f='${Package} ${Version}\n' libjna-java libusb-1.0-0 libumockdev0 strace 2>/dev/null || true
echo

echo "== Instructions per call (callgrind; virtual clock, zero-latency devices)"
bash scripts/bench-instructions.sh
echo

echo "== C++: write-read, continuous read, enumeration (virtual clock, zero-latency devices)"
build/bench/pipe_benchmarks --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
echo

echo "== C++: the bridge's natives over a pipe that only copies, in a hosted virtual machine"
build/bench/bridge_benchmarks --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
echo

echo "== C++: transactions on the real clock, answered after 0 and 125 us, and timed out (limit 2.1 s)"
build/bench/real_clock_benchmarks
echo

class_path=$(<build/bench/java-class-path)
echo "== Java: natives through the whole stack beside the baseline, the JNA peers, streams of 1000 and 8000/s"
java -Djava.library.path=build/lib/simulated:build/bench/lib -cp "$class_path" bench.JavaBenchmarks
echo

echo "== Java: the same calls through the bridge alone (over a pipe that only copies), and the peers"
java -Djava.library.path=build/bench/bridge-only:build/bench/lib -cp "$class_path" \
  bench.JavaBenchmarks --bridge-only
echo

echo "== Java: loading the library at a virtual machine's start, each way it can be found"
java -cp "$class_path" bench.LoadBenchmark build/lib/NativeIoPipe.jar build/lib

if [[ $(uname -s) == Linux ]]; then
  echo
  echo "== Java: the Linux back end on devices emulated over umockdev (real clock)"
  linux_class_path=build/bench/lib/JavaBenchmarks.jar:build/lib/NativeIoPipe.jar
  linux_class_path+=:build/lib/emulated/EmulatedUsb.jar:build/tests/support/TestSupport.jar
  LD_PRELOAD=libumockdev-preload.so.0 java -Djava.library.path=build/lib:build/lib/emulated \
    -cp "$linux_class_path" bench.LinuxBenchmarks
  echo
  echo "== C++: the Linux back end beside raw libusb on devices emulated over umockdev (real clock)"
  LD_PRELOAD=libumockdev-preload.so.0 build/bench/libusb_side_by_side
  echo
  echo "== The same ways' system calls (strace)"
  bash scripts/bench-syscalls.sh
fi

echo
uptime
