#!/bin/bash
# The guest's session, on the host's root: mounts the kernel's file systems,
# takes the modules from the unpacked kernel package, loads the USB gadget
# stack (dummy_hcd, configfs gadgets with FunctionFS and f_hid, the HID
# driver), starts udevd (libusb learns of devices that come and go through
# it), runs the run folder's command and powers the guest off.
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /run
for argument in $(</proc/cmdline); do
  case $argument in
    nativeiopipe.run=*) run=${argument#*=} ;;
    nativeiopipe.modules=*) modules=${argument#*=} ;;
  esac
done
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root TERM=dumb
hostname nativeiopipe-guest
uptime() { cut -d' ' -f1 /proc/uptime; }
echo "$(uptime)" >"$run/started"

set_up_usb() {
  local version
  version=$(uname -r)
  mkdir -p "/lib/modules/$version" &&
    mount --bind "$modules/$version" "/lib/modules/$version" &&
    modprobe dummy_hcd num=4 &&
    modprobe -a libcomposite usb_f_fs usb_f_hid usbhid hid_generic &&
    mount -t configfs configfs /sys/kernel/config &&
    /lib/systemd/systemd-udevd --daemon
}

if set_up_usb >"$run/session.log" 2>&1; then
  bash "$run/command.sh" </dev/null >>"$run/output" 2>&1
  status=$?
else
  { echo "nativeiopipe-guest: the USB gadget stack could not be set up:"; cat "$run/session.log"; } >>"$run/output"
  status=1
fi
dmesg >"$run/dmesg"
echo "$status" >"$run/exit-code"
echo "nativeiopipe-guest: command ended at $(uptime) s with exit code $status" >/dev/console
sync
/bin/busybox poweroff -f
