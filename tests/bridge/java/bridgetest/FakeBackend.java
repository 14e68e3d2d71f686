package bridgetest;

import io.NativeLibrary;

/** The JVM tests' handle on the manager and pipe doubles behind the bridge. */
final class FakeBackend {
    static {
        NativeLibrary.load();
    }

    private FakeBackend() {}

    /** Plugs a device whose pipe has the given packet sizes. */
    static native void plug(int id, int inputSize, int outputSize);
    static native void unplug(int id);

    /** What the doubles did, in order: "create pipe 1", "UpdateIoPipes", ... */
    static native String[] events();
    static native void clearEvents();
    static native int livePipes();
    /** The number of entries in the bridge's map of attached pipes. */
    static native int attachedCount();

    /**
     * What a plugged device says of itself; each text is UTF-8, or null for none. Its next pipe
     * carries it.
     */
    static native void describe(int id, int vendorId, int productId, byte[] manufacturer, byte[] product,
            byte[] serialNumber, byte[] location);
    /** The device's set-up fails for this reason (a number of the library's); 0 sets it up again. */
    static native void refuse(int id, int failure);
    /** Every call on the device's pipe fails, for this reason, from now on. */
    static native void failWith(int id, int failure);

    /** How the pipe of a device answers its next transactions. */
    static native void setAnswer(int id, boolean answer, int count, byte fillByte);
    static native byte[][] lastWrites(int id);
    static native int lastTimeout(int id);

    /** Where enumerations run out of memory, in the order of FakeIoPipeManager::Failure. */
    enum EnumerationFailure {
        NONE,
        REFRESH,
        LISTING_AFTER_REFRESH,
    }

    static void failEnumerations(EnumerationFailure failure) {
        failEnumerationsAt(failure.ordinal());
    }

    private static native void failEnumerationsAt(int failure);

    /** JNI_OnUnload followed by JNI_OnLoad; answers what JNI_OnLoad answered. */
    static native int reload();

    static native void attachOn(Object target, int token);
    static native void detachOn(Object target);
    static native int inputSizeOn(Object target);
    static native void enumerateOn(Object target);
    static native byte[] stringBytes(String text);
}
