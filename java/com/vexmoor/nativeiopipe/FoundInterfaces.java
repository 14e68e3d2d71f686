package com.vexmoor.nativeiopipe;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

/** What one enumeration found: every supported interface present, in the library's order. */
final class FoundInterfaces {
    /**
     * One interface. {@code key} names it while it stays plugged in; {@code token} is its pipe's
     * (0 when it has none), {@code setUpFailure} why it has none; strings are null when unknown.
     */
    record Found(long key, int token, int setUpFailure, int vendorId, int productId, String manufacturer,
            String product, String serialNumber, String location, int inputReportSize, int outputReportSize) {}

    private final List<Found> m_Found = new ArrayList<>();

    /** Called back by the library, once per interface, during {@link Natives#enumerate}. */
    void found(long key, int token, int setUpFailure, int vendorId, int productId, byte[] manufacturer,
            byte[] product, byte[] serialNumber, byte[] location, int inputReportSize, int outputReportSize) {
        m_Found.add(new Found(key, token, setUpFailure, vendorId, productId, text(manufacturer), text(product),
                text(serialNumber), text(location), inputReportSize, outputReportSize));
    }

    List<Found> list() {
        return m_Found;
    }

    private static String text(byte[] utf8) {
        return utf8 == null ? null : new String(utf8, StandardCharsets.UTF_8);
    }
}
