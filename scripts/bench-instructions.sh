#!/usr/bin/env bash
# Counts the instructions of the natives' calls under valgrind's callgrind and
# prints the tables of docs/performance.md: instructions per call by owner
# (bridge, our Java code, back end, simulated platform, libc and libstdc++,
# JVM), heap allocations and platform calls per call, and the goals. Unlike
# times, these counts barely move between runs, however busy the machine.
# About 15 s.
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
# Everything the calling thread runs from entering beginCase to entering
# endCase is counted, Java code included: one dump per case, of that thread
# alone (see bench/java/bench/InstructionCounts.java). -Xbatch and C1 alone
# compile the Java code at the same point in every run; the compilation log
# says which method's code lies where, and our classes' methods are not
# inlined into their callers, so that their code keeps its own addresses.
if ! valgrind --tool=callgrind --callgrind-out-file="$dumps/callgrind.out" --separate-threads=yes \
    --zero-before=Java_bench_InstructionCounts_beginCase \
    --dump-before=Java_bench_InstructionCounts_endCase \
    java -Xbatch -XX:TieredStopAtLevel=1 -XX:+UnlockDiagnosticVMOptions -XX:+LogCompilation \
    -XX:LogFile="$dumps/compilation.log" -XX:CompileCommand=quiet \
    -XX:CompileCommand=dontinline,io.*::* -XX:CompileCommand=dontinline,baseline.*::* \
    -Djava.library.path=build/lib/simulated:build/bench/lib -cp "$(<build/bench/java-class-path)" \
    bench.InstructionCounts >"$dumps/cases" 2>"$dumps/valgrind.log"; then
  cat "$dumps/cases" "$dumps/valgrind.log" >&2
  exit 1
fi
# callgrind.out.<dump>-<thread>; the dumps at exit have no dump number.
mapfile -t case_dumps < <(ls -v "$dumps"/callgrind.out.*-*)
build/bench/instruction_table --source-root "$PWD" --compiled-methods "$dumps/compilation.log" \
  --cases "$dumps/cases" "${case_dumps[@]}"
