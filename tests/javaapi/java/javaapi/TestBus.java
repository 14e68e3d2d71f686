package javaapi;

/**
 * One model of the USB bus under the library, as the tests of the device API plug, fault and
 * unplug its devices: the simulated Mac platform or the usbfs emulation on Linux. The system
 * property {@code javaapi.bus} ("simulated" or "emulated") says which one the library runs on.
 */
interface TestBus {
    static TestBus current() {
        String bus = System.getProperty("javaapi.bus", "");
        switch (bus) {
        case "simulated": return new SimulatedBus();
        case "emulated": return new EmulatedBus();
        default: throw new IllegalStateException("javaapi.bus is \"" + bus + "\", not simulated or emulated");
        }
    }

    /** No devices, no faults. */
    void reset();

    /** The stock echo device (Vexmoor, Echo 64, E64-0001) with the identifiers of a device table row. */
    int plugEcho(int row, long latencyMicros);

    /** The stock stream device (Vexmoor, Stream 64, S64-0001): a numbered 64-byte report every interval. */
    int plugStream(int row, long intervalMicros);

    /** A device without strings that takes 64-byte reports and never sends any. */
    int plugSilent(int row);

    void unplug(int device);

    /** The device's next output report fails, as a stall. */
    void failNextOutput(int device);

    /** Something a test sets up and undoes. */
    interface Undo {
        void undo();
    }

    /** Another program holds the device's interface until the answer is undone. */
    Undo holdElsewhere(int device);

    /**
     * The user may not open the device from now on; until the answer is undone, the calling
     * thread enumerates as that user does.
     */
    Undo denyAccess(int device);

    /** Microseconds on the clock the library waits by. */
    long nowMicros();

    /** Whether that clock is virtual: waits take exactly as long as the library waits. */
    boolean isVirtualClock();

    /**
     * What a timed-out transaction waits beyond its limit: the Mac back end's wait for the aborted
     * read, 0.1 s; on Linux nothing but the cancel.
     */
    long timeoutOvershootMicros();

    /** A regular expression every location of this bus matches. */
    String locationPattern();

    /** What the library has not given back to the platform; "" when nothing. */
    String leftovers();
}
