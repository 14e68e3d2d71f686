#!/usr/bin/env bash
# Counts the instructions of the natives' calls under valgrind's callgrind and
# prints the tables of docs/performance.md: instructions per call by owner
# (bridge, back end, simulated platform, libc and libstdc++, JVM), heap
# allocations and platform calls per call, and the goals. Unlike times, these
# counts barely move between runs, however busy the machine. About 15 s.
#
# With a folder as argument, callgrind's dumps are kept there (one per case,
# in the order of the tables' rows) for callgrind_annotate.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
if ! command -v valgrind >/dev/null; then
  echo "valgrind is missing: bash scripts/install-deps.sh installs it" >&2
  exit 1
fi

if (($#)); then
  dumps=$1
  mkdir -p "$dumps"
  rm -f "$dumps"/callgrind.out*
else
  dumps=$(mktemp -d)
  trap 'rm -rf "$dumps"' EXIT
fi
# Counted only inside the natives, from entering beginCase to entering
# endCase: one dump per case (see bench/java/bench/InstructionCounts.java).
# -Xbatch and C1 alone compile the Java code the natives call back
# (GetRawData, AddCandidateIoPipe) at the same point in every run.
if ! valgrind --tool=callgrind --callgrind-out-file="$dumps/callgrind.out" --collect-atstart=no \
    --toggle-collect='Java_io_NativeIoPipe*' --toggle-collect='Java_baseline_*' \
    --zero-before=Java_bench_InstructionCounts_beginCase \
    --dump-before=Java_bench_InstructionCounts_endCase \
    java -Xbatch -XX:TieredStopAtLevel=1 -Djava.library.path=build/lib/simulated:build/bench/lib \
    -cp "$(<build/bench/java-class-path)" \
    bench.InstructionCounts >"$dumps/cases" 2>"$dumps/valgrind.log"; then
  cat "$dumps/cases" "$dumps/valgrind.log" >&2
  exit 1
fi
mapfile -t case_dumps < <(ls -v "$dumps"/callgrind.out.*)
build/bench/instruction_table --source-root "$PWD" --cases "$dumps/cases" "${case_dumps[@]}"
