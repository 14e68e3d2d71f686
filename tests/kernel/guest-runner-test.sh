#!/usr/bin/env bash
# guest-runner-test.sh RUNNER BOOT_FILES RUNS: the kernel guest's runner
# gives back a command's output and exit code, kills a command past its time
# limit and keeps the console log, and makes a guest that cannot boot a loud
# skip, or a failure under CI=true.
set -uo pipefail
runner=$1 boot_files=$2 runs=$3
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

output=$(bash "$runner" --boot-files "$boot_files" --run "$runs/exit-code" --env GREETING=hello \
  -- bash -c 'echo "$GREETING from $(uname -r)"; exit 3')
status=$?
echo "$output"
((status == 77)) && exit 77  # no guest on this machine; the runner said why
((status == 3)) || fail "the command's exit code 3 came back as $status"
[[ $output == *"hello from "* ]] || fail "the command's output did not come back"

output=$(bash "$runner" --boot-files "$boot_files" --run "$runs/time-limit" --timeout 5 -- sleep 600)
status=$?
echo "$output"
((status == 124)) || fail "a command past its time limit ended with $status, not 124"
[[ -f $runs/time-limit/console.log ]] || fail "no console log was kept after the time limit"

# Boot files that hold no kernel: a guest that cannot boot.
broken=$runs/broken-boot-files
rm -rf "$broken" && mkdir -p "$broken/kroot/lib/modules/0-none"
echo "no kernel" >"$broken/vmlinux"
cp "$boot_files/initramfs.cpio.gz" "$broken/"
echo tcg >"$broken/accelerator"
for ci in "" true; do
  output=$(CI=$ci bash "$runner" --boot-files "$broken" --run "$runs/no-boot" -- true)
  status=$?
  echo "$output"
  expected=77
  [[ $ci == true ]] && expected=1
  ((status == expected)) || fail "with CI=$ci a guest that cannot boot ended with $status, not $expected"
  [[ $output == *"SKIPPED: "* ]] || fail "with CI=$ci a guest that cannot boot said nothing"
done

((failures == 0))
