package example;

/**
 * Where the example's devices are: plugged by the example into the simulated
 * Mac OS X platform or into the emulated Linux USB bus, or the real ones the
 * user plugged in.
 */
interface DeviceBus {
    /** The devices, as the run's first line names them. */
    String describe(int deviceCount);

    /** Whether the example plugs and unplugs devices itself. */
    boolean canPlug();

    /** Plugs one such device; answers its id on the bus. */
    int plug(StockDevice device);

    void unplug(int busId);

    /** The time the library's waits are measured in. */
    long nowNanos();

    /** What the platform under the library did not get back, or "" when it got everything. */
    String leftovers();

    /** The line that says the platform got everything back. */
    String givenBackLine();
}
