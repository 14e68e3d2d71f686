package example;

/**
 * The simulated USB bus the library runs on: its clock and the devices
 * plugged into it. A thin layer over the simulated platform's control API;
 * every call is serialised with the library's own calls.
 */
public final class SimulatedBus {
    static {
        System.loadLibrary("SimulatedBus");
    }

    private SimulatedBus() {}

    /** No devices, time 0, on the virtual clock (time moves only in waits) or the real one. */
    public static void reset(boolean virtualClock) {
        synchronized (io.NativeLibrary.LOCK) {
            nativeReset(virtualClock);
        }
    }

    /** Nanoseconds since the last reset on the bus's clock. */
    public static long nowNanos() {
        synchronized (io.NativeLibrary.LOCK) {
            return nativeNow();
        }
    }

    /**
     * Plugs a device of the given model that echoes each output report after
     * {@code latencyNanos}, resized to {@code inputLength} bytes (0 keeps the length).
     */
    public static int plugEcho(StockDevice.Model model, int vendorId, int productId, long latencyNanos,
            int inputLength) {
        synchronized (io.NativeLibrary.LOCK) {
            return nativePlugEcho(model.ordinal(), vendorId, productId, latencyNanos, inputLength);
        }
    }

    /**
     * Plugs a streaming device: a report every {@code intervalNanos} from now,
     * or, for 0, one whenever a read finds none waiting; each starts with its
     * 32-bit little-endian sequence number.
     */
    public static int plugStream(int vendorId, int productId, long intervalNanos, int reportLength) {
        synchronized (io.NativeLibrary.LOCK) {
            return nativePlugStream(vendorId, productId, intervalNanos, reportLength);
        }
    }

    /** The device's outstanding reads fail; it leaves the registry. */
    public static void unplug(int device) {
        synchronized (io.NativeLibrary.LOCK) {
            nativeUnplug(device);
        }
    }

    /** Input reports the device dropped because its queue was full. */
    public static long droppedInputReports(int device) {
        synchronized (io.NativeLibrary.LOCK) {
            return nativeDroppedInputReports(device);
        }
    }

    /** The platform records every call the library makes unless this is turned off. */
    public static void setRecording(boolean on) {
        synchronized (io.NativeLibrary.LOCK) {
            nativeSetRecording(on);
        }
    }

    /** Every platform resource not given back and every misuse seen; "" when clean. */
    public static String accountingReport() {
        synchronized (io.NativeLibrary.LOCK) {
            return nativeAccountingReport();
        }
    }

    private static native void nativeReset(boolean virtualClock);
    private static native long nativeNow();
    private static native int nativePlugEcho(int model, int vendorId, int productId, long latencyNanos,
            int inputLength);
    private static native int nativePlugStream(int vendorId, int productId, long intervalNanos,
            int reportLength);
    private static native void nativeUnplug(int device);
    private static native long nativeDroppedInputReports(int device);
    private static native void nativeSetRecording(boolean on);
    private static native String nativeAccountingReport();
}
