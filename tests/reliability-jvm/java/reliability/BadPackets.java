package reliability;

/** Packet objects the library must refuse, and one whose GetRawData throws. */
final class BadPackets {
    private BadPackets() {}

    /** A packet class without the method the library looks for. */
    static final class NoRawData {
        final byte[] m_Data = new byte[64];
    }

    /** GetRawData of the wrong shape. */
    static final class WrongRawData {
        public int GetRawData() {
            return 64;
        }
    }

    static final class NullRawData {
        public byte[] GetRawData() {
            return null;
        }
    }

    static final class ThrowingRawData {
        static final String MESSAGE = "no data today";

        public byte[] GetRawData() {
            throw new IllegalStateException(MESSAGE);
        }
    }
}
