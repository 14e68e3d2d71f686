#!/usr/bin/env bash
# prepare.sh DIR: makes the kernel guest's boot files in DIR, reusing what is
# there. Debian's kernel image package is fetched and unpacked into DIR/kroot
# (not installed) with its module index, the kernel is taken out of its
# compressed image (an uncompressed ELF boots a few seconds sooner), and a
# busybox initramfs is built that mounts the host's root over 9p. When it
# cannot, it says why on standard error and exits 1.
set -euo pipefail
dir=$1
guest_dir=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$dir"

cannot() { echo "$*" >&2; exit 1; }

for tool in apt-get apt-cache dpkg-deb xz cpio gzip /sbin/depmod /sbin/modprobe /bin/busybox; do
  command -v "$tool" >/dev/null || cannot "$tool is missing (scripts/install-deps.sh installs it)"
done

# The kernel: the version that Debian's linux-image-amd64 stands for today.
if [[ ! -d $dir/kroot ]]; then
  kernel_package() {
    apt-cache depends linux-image-amd64 2>/dev/null |
      awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ { print $2; exit }'
  }
  package=$(kernel_package)
  if [[ -z $package && $(id -u) -eq 0 ]]; then
    apt-get update -qq >&2 || true
    package=$(kernel_package)
  fi
  [[ -n $package ]] || cannot "no Debian package linux-image-amd64 is known to apt (apt-get update?)"
  work=$dir/kroot.partial
  rm -rf "$work" && mkdir -p "$work/deb"
  (cd "$work/deb" && apt-get download -q "$package" >&2) ||
    cannot "apt-get download $package failed"
  dpkg-deb -x "$work"/deb/*.deb "$work/root" || cannot "dpkg-deb could not unpack $package"
  version=${package#linux-image-}
  /sbin/depmod -b "$work/root" "$version" || cannot "depmod failed on $package"
  mv "$work/root" "$dir/kroot"
  rm -rf "$work"
fi
version=$(ls "$dir/kroot/lib/modules")
[[ $(wc -w <<<"$version") -eq 1 ]] || cannot "$dir/kroot holds no single kernel: $version"

# The uncompressed kernel, cut from the xz stream inside the bzImage; the
# bzImage itself boots where that fails.
if [[ ! -f $dir/vmlinux && ! -f $dir/vmlinuz ]]; then
  image=$dir/kroot/boot/vmlinuz-$version
  offset=$(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "$image" | head -1 | cut -d: -f1)
  if [[ -n $offset ]]; then
    # xz complains about the bytes that follow the stream; what it wrote is whole.
    tail -c +$((offset + 1)) "$image" | xz -dc >"$dir/vmlinux.partial" 2>/dev/null || true
  fi
  if [[ -s $dir/vmlinux.partial && $(head -c 4 "$dir/vmlinux.partial" | od -An -tx1 | tr -d ' ') == 7f454c46 ]]; then
    mv "$dir/vmlinux.partial" "$dir/vmlinux"
  else
    rm -f "$dir/vmlinux.partial"
    ln -s "$image" "$dir/vmlinuz"
  fi
fi

# The initramfs: busybox and the modules that reach the host's root (virtio,
# 9p, overlayfs), rebuilt when its init script changes.
initramfs=$dir/initramfs.cpio.gz
if [[ ! -f $initramfs || $guest_dir/init -nt $initramfs ]]; then
  root=$dir/initramfs.partial
  rm -rf "$root" && mkdir -p "$root"/{bin,dev,proc,sys,modules}
  cp /bin/busybox "$root/bin/busybox"
  cp "$guest_dir/init" "$root/init"
  for module in virtio_pci 9pnet_virtio 9p overlay; do
    /sbin/modprobe -d "$dir/kroot" -S "$version" --show-depends "$module" |
      awk '$1 == "insmod" { print $2 }'
  done | awk '!seen[$0]++' | while read -r file; do
    cp "$file" "$root/modules/"
    basename "$file" >>"$root/modules/order"
  done
  [[ -s $root/modules/order ]] || cannot "the kernel's virtio, 9p and overlay modules were not found"
  (cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$initramfs.partial"
  mv "$initramfs.partial" "$initramfs"
  rm -rf "$root"
fi
