package com.vexmoor.nativeiopipe;

import io.NativeIoPipe;
import io.NativeLibrary;

/**
 * One supported device, plugged in: interface 0 of its configuration 1, which the library moves
 * reports over. What it says of itself is read once, when it is found; a UsbDevice never changes.
 *
 * <p>Two UsbDevice objects are equal when they stand for the same plugged-in device, whichever
 * enumeration or {@link NativeIoPipes} gave them. A device unplugged and plugged in again is a new
 * device, unequal to the old one.
 */
public final class UsbDevice {
    private final NativeIoPipes m_Owner;
    private final PresentDevices.Snapshot m_Snapshot;

    UsbDevice(NativeIoPipes owner, PresentDevices.Snapshot snapshot) {
        m_Owner = owner;
        m_Snapshot = snapshot;
    }

    /**
     * The USB vendor identifier.
     *
     * @return 0 to 0xffff
     */
    public int vendorId() {
        return m_Snapshot.vendorId();
    }

    /**
     * The USB product identifier.
     *
     * @return 0 to 0xffff
     */
    public int productId() {
        return m_Snapshot.productId();
    }

    /**
     * The serial number the device gives.
     *
     * @return the serial number, or null when the device has none (or it is not known: on Linux a
     *         device the user may not open is not asked for its strings)
     */
    public String serialNumber() {
        return m_Snapshot.serialNumber();
    }

    /**
     * The name of the device's maker, as the device gives it.
     *
     * @return the manufacturer, or null as for {@link #serialNumber()}
     */
    public String manufacturer() {
        return m_Snapshot.manufacturer();
    }

    /**
     * The device's name for itself.
     *
     * @return the product name, or null as for {@link #serialNumber()}
     */
    public String product() {
        return m_Snapshot.product();
    }

    /**
     * Where the device is plugged in, the same while it stays in the same port: the bus and port
     * path on Linux ("1-3.2"), the location ID on a Mac ("0x14200000").
     *
     * @return the location, or null when the platform does not tell
     */
    public String location() {
        return m_Snapshot.location();
    }

    /**
     * The size of every report the device sends.
     *
     * @return bytes per input report; 0 while the device cannot be opened (see {@link #open()})
     */
    public int inputReportSize() {
        return m_Snapshot.inputReportSize();
    }

    /**
     * The size every report sent to the device has.
     *
     * @return bytes per output report; 0 while the device cannot be opened (see {@link #open()})
     */
    public int outputReportSize() {
        return m_Snapshot.outputReportSize();
    }

    /**
     * Whether the latest enumeration found the device: {@link NativeIoPipes#devices()},
     * {@link #open()} or, while a listener is registered, the event thread's, every 250 ms.
     *
     * @return false once an enumeration has found it gone
     */
    public boolean isPresent() {
        synchronized (NativeLibrary.LOCK) {
            return PresentDevices.find(m_Snapshot.identity()) != null;
        }
    }

    /**
     * Opens a pipe to the device. It enumerates first, so the answer is as of now.
     *
     * @return the pipe, open until {@link Pipe#close()} or {@link NativeIoPipes#close()}
     * @throws PipeException with {@link PipeException.Reason#DEVICE_GONE} once the device is
     *         unplugged; {@link PipeException.Reason#BUSY} when another program holds it or a pipe
     *         of this application is open on it; {@link PipeException.Reason#ACCESS_DENIED} when
     *         the user may not open it; {@link PipeException.Reason#CLOSED} once the
     *         {@link NativeIoPipes} that found it is closed; another reason when setting it up
     *         failed otherwise
     */
    public Pipe open() throws PipeException {
        synchronized (NativeLibrary.LOCK) {
            if (m_Owner.isClosed()) throw failure(PipeException.Reason.CLOSED, "the NativeIoPipes that found it is closed");
            PresentDevices.enumerate();
            PresentDevices.Entry entry = PresentDevices.find(m_Snapshot.identity());
            if (entry == null) throw failure(PipeException.Reason.DEVICE_GONE, "it has been unplugged");
            if (entry.openPipe != null) throw failure(PipeException.Reason.BUSY, "a pipe of this application is open on it");
            PipeException.Reason setUpFailure = entry.setUpFailure();
            if (setUpFailure != null) throw failure(setUpFailure, Failures.explain(setUpFailure));
            NativeIoPipe pipe = new NativeIoPipe();
            pipe.attach(entry.found.token());
            if (!pipe.isAttached()) throw failure(PipeException.Reason.IO_ERROR, "its pipe went as it was opened");
            Pipe opened = new Pipe(m_Owner, new UsbDevice(m_Owner, PresentDevices.snapshotOf(entry)), pipe);
            entry.openPipe = opened;
            m_Owner.opened(opened);
            return opened;
        }
    }

    long identity() {
        return m_Snapshot.identity();
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof UsbDevice && ((UsbDevice) other).m_Snapshot.identity() == m_Snapshot.identity();
    }

    @Override
    public int hashCode() {
        return Long.hashCode(m_Snapshot.identity());
    }

    /**
     * The device as a person would name it.
     *
     * @return for example "Vexmoor Echo 64 (fff0:0001, serial E64-0001, at 1-3)"
     */
    @Override
    public String toString() {
        StringBuilder text = new StringBuilder();
        if (manufacturer() != null) text.append(manufacturer()).append(' ');
        text.append(product() != null ? product() : "USB device");
        text.append(String.format(" (%04x:%04x", vendorId(), productId()));
        if (serialNumber() != null) text.append(", serial ").append(serialNumber());
        if (location() != null) text.append(", at ").append(location());
        return text.append(')').toString();
    }

    private PipeException failure(PipeException.Reason reason, String why) {
        return new PipeException(reason, "cannot open " + this + ": " + why);
    }
}
