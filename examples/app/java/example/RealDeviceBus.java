package example;

/** The supported devices the user has plugged in, reached by the Linux back end through libusb. */
final class RealDeviceBus implements DeviceBus {
    @Override
    public String describe(int deviceCount) {
        return "the supported USB devices plugged into this machine, through libusb";
    }

    @Override
    public boolean canPlug() {
        return false;
    }

    @Override
    public long nowNanos() {
        return System.nanoTime();
    }

    @Override
    public String leftovers() {
        return "";
    }

    @Override
    public String givenBackLine() {
        return "every pipe closed";
    }
}
