#!/usr/bin/env bash
# System calls per write-read on devices emulated over umockdev: the Linux
# back end beside raw asynchronous and synchronous libusb (the ways of
# bench/linux/LibusbSideBySide.cpp), counted by strace between the marks the
# program makes around its calls. "All threads" adds umockdev's worker, which
# answers every usbfs ioctl in place of the kernel. About 10 s.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
if ! command -v strace >/dev/null; then
  echo "strace is missing: bash scripts/install-deps.sh installs it" >&2
  exit 1
fi
calls=${CALLS:-200}
trace=$(mktemp -d)
trap 'rm -rf "$trace"' EXIT

echo "System calls per call, $calls calls of each after 100 of warm-up, under strace -f:"
echo
echo "| call | way | calling thread | all threads |"
echo "|---|---|--:|--:|"
for packets in 1 8; do
  for way in backend async sync; do
    strace -f -qq -E LD_PRELOAD=libumockdev-preload.so.0 -o "$trace/log" \
      build/bench/libusb_side_by_side --marked "$way" "$packets" "$calls"
    # Lines between the marks: one per system call, those another thread's
    # output cut in two counted once (as "unfinished", not as "resumed").
    awk -v calls="$calls" -v packets="$packets" -v way="$way" '
      /write\(-1, "nativeiopipe-bench-begin"/ { counting = 1; caller = $1; next }
      /write\(-1, "nativeiopipe-bench-end"/ { counting = 0 }
      counting && !/<\.\.\. .* resumed>/ && !/^[0-9]+ +(\+\+\+|---)/ {
        all++
        if ($1 == caller) mine++
      }
      END {
        name = way == "backend" ? "back end" : way " libusb"
        printf "| %d+%d | %s | %.2f | %.2f |\n", packets, packets, name, mine / calls, all / calls
      }' "$trace/log"
  done
done
