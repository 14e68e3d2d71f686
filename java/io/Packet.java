package io;

import java.util.Arrays;

/** A fixed-size report; the library reads and writes its bytes in place. */
public class Packet {
    private final byte[] m_Data;

    public Packet(int size) {
        m_Data = new byte[size];
    }

    public Packet(byte[] data) {
        m_Data = data.clone();
    }

    /** The packet's bytes, shared with the library during a native call. */
    public byte[] GetRawData() {
        return m_Data;
    }

    public int size() {
        return m_Data.length;
    }

    @Override
    public String toString() {
        return Arrays.toString(m_Data);
    }
}
