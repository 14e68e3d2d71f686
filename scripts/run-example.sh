#!/usr/bin/env bash
# Builds the library and runs the example application against simulated USB
# devices on the real clock. Options go to the application (--help lists
# them): with --linux it runs the Linux back end (build/lib/libNativeIoPipe.so)
# on devices emulated over umockdev, with --kernel on gadget devices of the
# real Linux kernel inside a QEMU guest (scripts/kernel-guest/), with
# --real-devices on the supported devices plugged into this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null

platform=simulated
for arg in "$@"; do
  case "$arg" in
    --linux) [[ $platform == real || $platform == kernel ]] || platform=emulated ;;
    --kernel) [[ $platform == real ]] || platform=kernel ;;
    --real-devices) platform=real ;;
  esac
done

example_jar=build/lib/simulated/ExampleApp.jar
case "$platform" in
  simulated)
    exec java -Djava.library.path=build/lib/simulated \
      -cp build/lib/simulated/NativeIoPipe.jar:build/lib/simulated/SimPlatform.jar:$example_jar \
      example.ExampleApp "$@" ;;
  emulated)
    # umockdev's preload library puts the emulated /sys and /dev in place of the real ones.
    LD_PRELOAD=libumockdev-preload.so.0 exec java -Djava.library.path=build/lib:build/lib/emulated \
      -cp build/lib/NativeIoPipe.jar:build/lib/emulated/EmulatedUsb.jar:$example_jar \
      example.ExampleApp "$@" ;;
  kernel)
    # The guest sees this tree at its own path and runs the example there, as root.
    exec bash scripts/kernel-guest/run.sh --boot-files build/kernel-guest --run build/kernel-runs/example \
      --share "$PWD" -- java -Djava.library.path=build/lib:build/lib/kernel \
      -cp build/lib/NativeIoPipe.jar:build/lib/kernel/KernelGadgets.jar:$example_jar \
      example.ExampleApp "$@" ;;
  real)
    exec java -Djava.library.path=build/lib -cp build/lib/NativeIoPipe.jar:$example_jar \
      example.ExampleApp "$@" ;;
esac
