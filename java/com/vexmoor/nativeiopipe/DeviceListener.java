package com.vexmoor.nativeiopipe;

/**
 * Hears of supported devices as they are plugged in and unplugged; see
 * {@link NativeIoPipes#addDeviceListener}. Both methods are called on the library's event thread,
 * one call at a time, in the order the changes were seen.
 */
public interface DeviceListener {
    /**
     * A supported device has been plugged in.
     *
     * @param device the device, present
     */
    void attached(UsbDevice device);

    /**
     * A supported device has been unplugged; a pipe of it fails with
     * {@link PipeException.Reason#DEVICE_GONE} from now on.
     *
     * @param device the device, no longer present (equal to the one {@link #attached} was given)
     */
    void detached(UsbDevice device);
}
