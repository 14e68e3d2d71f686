#!/usr/bin/env bash
# run.sh: runs a command in a QEMU guest on Debian's own kernel, with the USB
# gadget stack loaded and udevd running (session.sh), and gives back the
# command's output and exit code.
#
#   run.sh --boot-files DIR --run FOLDER [--share FOLDER]... [--env VAR[=VALUE]]...
#          [--timeout SECONDS] -- COMMAND [ARGUMENT]...
#
# DIR holds the boot files, made there once by prepare.sh (one at a time);
# the run FOLDER gets the command, its output, the guest's console and
# kernel logs and the exit code, and keeps them afterwards. The guest sees the
# host's / read-only under a tmpfs (its writes vanish) and the run folder and
# each shared folder read-write at their host paths. It runs COMMAND as root in
# the caller's working folder, with each --env variable (VAR alone passes the
# caller's value on, if it has one), on 2 processors and 2 GB: on KVM where
# KVM works, on QEMU's own emulation (TCG) otherwise.
#
# Exit status: COMMAND's; 124 when COMMAND still ran after SECONDS (default
# 900) and the guest was killed; 125 when the guest died under it; 77 when no
# guest can be started here, with the reason on standard output and in
# FOLDER/skipped; but 1 in place of 77 under CI=true on a machine where QEMU
# runs, since there a guest that does not start is a failure.
set -uo pipefail
guest_dir=$(cd "$(dirname "$0")" && pwd)
readonly boot_limit=300  # seconds from start to the session, generous for TCG on a busy machine

usage() {
  sed -n '4,5p' "$0" | sed 's/^# *//' >&2
  exit 2
}

boot_files="" run="" timeout=900 shares=() environment=()
while (($#)); do
  case $1 in
    --boot-files) boot_files=$2; shift 2 ;;
    --run) run=$2; shift 2 ;;
    --share) shares+=("$(realpath -m "$2")"); shift 2 ;;
    --env) environment+=("$2"); shift 2 ;;
    --timeout) timeout=$2; shift 2 ;;
    --) shift; break ;;
    *) usage ;;
  esac
done
(($#)) && [[ -n $boot_files && -n $run ]] || usage
mkdir -p "$boot_files" && boot_files=$(realpath "$boot_files")
rm -rf "$run" && mkdir -p "$run" && run=$(realpath "$run")

cannot_start() {
  echo "$*" >"$run/skipped"
  echo "#####################################################################"
  echo "# kernel guest SKIPPED: $*"
  echo "#####################################################################"
  if [[ ${CI:-} == true ]] && qemu-system-x86_64 -version >/dev/null 2>&1; then
    echo "# CI=true and QEMU runs on this machine: a guest that cannot start fails"
    exit 1
  fi
  exit 77
}

command -v qemu-system-x86_64 >/dev/null ||
  cannot_start "qemu-system-x86_64 is not installed (scripts/install-deps.sh installs it)"

# A folder is shared once: not when a shared folder already holds it.
share_list=()
for folder in "${shares[@]}" "$run"; do
  [[ $folder =~ [[:space:],] ]] && { echo "run.sh: cannot share $folder (blank or comma)" >&2; exit 2; }
  held=""
  for other in "${share_list[@]}"; do
    [[ $folder == "$other" || $folder == "$other"/* ]] && held=1
  done
  [[ -n $held ]] || share_list+=("$folder")
done

kvm_boots() {
  local log=$boot_files/kvm-probe.log probe
  : >"$log"
  qemu-system-x86_64 -accel kvm -cpu host -smp 1 -m 256 -M q35 -nodefaults -no-user-config \
    -display none -no-reboot -serial "file:$log" -kernel "$kernel" -initrd "$boot_files/initramfs.cpio.gz" \
    -append "console=ttyS0 quiet panic=-1 rdinit=/init nativeiopipe.probe=1" 2>/dev/null &
  probe=$!
  # A working KVM boots in about a second; a broken one spins or stops silently.
  for _ in $(seq 75); do
    grep -q "probe booted" "$log" && break
    sleep 0.2
  done
  kill "$probe" 2>/dev/null
  wait "$probe" 2>/dev/null
  grep -q "probe booted" "$log"
}

# The boot files and the choice of accelerator, made once for every run.
exec {lock}>"$boot_files/.lock"
flock "$lock"
if ! bash "$guest_dir/prepare.sh" "$boot_files" 2>"$run/prepare.log"; then
  cat "$run/prepare.log"
  cannot_start "the guest's kernel could not be prepared: $(tail -1 "$run/prepare.log")"
fi
kernel=$boot_files/vmlinux
[[ -f $kernel ]] || kernel=$boot_files/vmlinuz
if [[ ! -f $boot_files/accelerator ]]; then
  accelerator=tcg
  [[ -r /dev/kvm && -w /dev/kvm ]] && kvm_boots && accelerator=kvm
  echo "$accelerator" >"$boot_files/accelerator"
fi
accelerator=$(<"$boot_files/accelerator")
flock -u "$lock"

{
  printf 'cd %q || exit 1\n' "$PWD"
  for variable in "${environment[@]}"; do
    if [[ $variable == *=* ]]; then
      printf 'export %s=%q\n' "${variable%%=*}" "${variable#*=}"
    elif [[ -v $variable ]]; then
      printf 'export %s=%q\n' "$variable" "${!variable}"
    fi
  done
  printf 'exec'
  printf ' %q' "$@"
  printf '\n'
} >"$run/command.sh"
: >"$run/output"

case $accelerator in
  kvm) accelerator_options=(-accel kvm -cpu host) ;;
  *) accelerator_options=(-accel tcg,thread=multi,tb-size=256 -cpu max) ;;
esac
share_options=(-virtfs "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap")
for number in "${!share_list[@]}"; do
  share_options+=(-virtfs "local,path=${share_list[number]},mount_tag=share$number,security_model=none,multidevs=remap")
done
shared=$(IFS=,; echo "${share_list[*]}")
modules=$boot_files/kroot/lib/modules

# timeout is the last resort, should this script be killed before the guest.
timeout -s KILL $((boot_limit + timeout + 60)) \
  qemu-system-x86_64 "${accelerator_options[@]}" -smp 2 -m 2048 -M q35 \
    -nodefaults -no-user-config -display none -no-reboot -serial "file:$run/console.log" \
    -kernel "$kernel" -initrd "$boot_files/initramfs.cpio.gz" \
    -append "console=ttyS0 quiet panic=-1 rdinit=/init nativeiopipe.session=$guest_dir/session.sh nativeiopipe.run=$run nativeiopipe.shares=$shared nativeiopipe.modules=$modules" \
    "${share_options[@]}" 2>"$run/qemu.log" &
guest=$!
trap 'kill "$guest" 2>/dev/null' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

running() { [[ $(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null) =~ ^[^Z]$ ]]; }

console_tail() { echo "--- last lines of $run/console.log:"; tail -20 "$run/console.log"; }

# Two limits: the boot, until the session starts, and then the command's.
started=$SECONDS
phase=boot
timed_out="" follower=""
while running "$guest"; do
  if [[ $phase == boot && -e $run/started ]]; then
    phase=command
    started=$SECONDS
    # The output as it comes; tail ends once the guest is gone and reaped.
    tail -n +1 -s 0.2 -f --pid="$guest" "$run/output" &
    follower=$!
  fi
  limit=$boot_limit
  [[ $phase == command ]] && limit=$timeout
  if ((SECONDS - started >= limit)); then
    timed_out=1
    kill "$guest"
    break
  fi
  sleep 0.2
done
wait "$guest" 2>/dev/null
trap - EXIT
if [[ ! -e $run/started ]]; then
  qemu_said=$(tail -1 "$run/qemu.log")
  console_tail
  if [[ -n $timed_out ]]; then
    cannot_start "the guest did not start its session within $boot_limit s ($accelerator)"
  fi
  cannot_start "the guest stopped before its session started ($accelerator)${qemu_said:+: $qemu_said}"
fi
if [[ -n $follower ]]; then
  wait "$follower"
else
  cat "$run/output"
fi
if [[ -n $timed_out ]]; then
  echo "kernel guest: the command still ran after $timeout s: the guest was killed"
  console_tail
  exit 124
fi
if [[ ! -s $run/exit-code ]]; then
  echo "kernel guest: the guest died under the command"
  cat "$run/qemu.log"
  console_tail
  exit 125
fi
exit "$(<"$run/exit-code")"
