#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
set -euo pipefail

packages=(cmake g++ make openjdk-17-jdk-headless libgtest-dev libbenchmark-dev junit5
          clang libclang-rt-14-dev pkg-config libusb-1.0-0-dev libumockdev-dev umockdev)
# Maven and the plugins a plain project's compile needs, from Debian's own
# repository: the test that builds an application against build/maven/.
packages+=(maven libmaven-compiler-plugin-java libmaven-resources-plugin-java)
# For the benchmarks only: JNA for the Java peers they are measured beside,
# valgrind for the instruction counts of scripts/bench-instructions.sh, strace
# for the system calls of scripts/bench-syscalls.sh.
packages+=(libjna-java valgrind strace)
# For the kernel tests: a QEMU guest on Debian's own kernel, booted from a
# busybox initramfs, with udevd inside (libusb sees devices come and go
# through it).
packages+=(qemu-system-x86 busybox-static cpio kmod xz-utils udev)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
