package example;

/**
 * Follows the sequence numbers of a stream's reports: how many arrived, how
 * many numbers were skipped and not seen since (lost), and how many came
 * later than a higher number or twice (out of order). The stream may start
 * at any number.
 */
final class SequenceTracker {
    private long m_Packets;
    private long m_Lost;
    private long m_OutOfOrder;
    private long m_Next = -1;

    void add(long sequenceNumber) {
        ++m_Packets;
        if (m_Next < 0 || sequenceNumber == m_Next) {
            m_Next = sequenceNumber + 1;
        } else if (sequenceNumber > m_Next) {
            m_Lost += sequenceNumber - m_Next;
            m_Next = sequenceNumber + 1;
        } else {
            ++m_OutOfOrder;
            // A late arrival was counted lost when it was skipped.
            if (m_Lost > 0) {
                --m_Lost;
            }
        }
    }

    long packets() {
        return m_Packets;
    }

    long lost() {
        return m_Lost;
    }

    long outOfOrder() {
        return m_OutOfOrder;
    }

    /** The 32-bit little-endian sequence number a stream report starts with. */
    static long sequenceNumberOf(byte[] report) {
        return (report[0] & 0xffL) | (report[1] & 0xffL) << 8 | (report[2] & 0xffL) << 16
                | (report[3] & 0xffL) << 24;
    }
}
