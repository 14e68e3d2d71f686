package io;

/**
 * One I/O pipe of a USB device, attached by the token an enumeration gave.
 *
 * <p>Every method may be called from any thread; calls are serialised on
 * {@link NativeLibrary#LOCK}. A continuous read is started, polled and stopped
 * on one thread, because its input arrives through that thread's run loop.
 */
public class NativeIoPipe {
    /** The token of the attached pipe; 0 when detached. Written by the library. */
    protected int m_Token;

    /**
     * Loads the library first if need be. The constructor does, not a static
     * initialiser: the library looks this class up as it loads, which would wait
     * for an initialiser that waits for the library.
     */
    public NativeIoPipe() {
        NativeLibrary.load();
    }

    /** Attaches this object to the pipe a token names; an unknown token changes nothing. */
    public void attach(int token) {
        synchronized (NativeLibrary.LOCK) {
            nativeAttach(token);
        }
    }

    /** Detaches from the pipe; the library forgets the pipe until the next enumeration. */
    public void detach() {
        synchronized (NativeLibrary.LOCK) {
            nativeDetach();
        }
    }

    public int getToken() {
        synchronized (NativeLibrary.LOCK) {
            return m_Token;
        }
    }

    /**
     * Whether this object still has its pipe: false before {@link #attach}, after a detach (by
     * this object or another one attached to the same token), once an enumeration has found the
     * pipe's device gone, and once a call has.
     */
    public boolean isAttached() {
        synchronized (NativeLibrary.LOCK) {
            return m_Token != 0 && nativeIsAttached();
        }
    }

    /** Bytes in one input packet; 0 when no pipe is attached. */
    public int getInputPacketSize() {
        synchronized (NativeLibrary.LOCK) {
            return nativeGetInputPacketSize();
        }
    }

    /** Bytes in one output packet; 0 when no pipe is attached. */
    public int getOutputPacketSize() {
        synchronized (NativeLibrary.LOCK) {
            return nativeGetOutputPacketSize();
        }
    }

    /**
     * Sends every packet of {@code write}, then waits for one input packet per
     * element of {@code read}. A timeout of 0 selects the default limit of two
     * seconds plus a tenth of a second per expected packet.
     *
     * @return true when every packet was sent and every expected packet arrived
     */
    public boolean writeReadPackets(Object[] write, Object[] read, int timeoutMillis) {
        synchronized (NativeLibrary.LOCK) {
            return nativeWriteReadPackets(write, read, timeoutMillis);
        }
    }

    /** Starts streaming input packets into the library's ring buffer. */
    public boolean startContinuousRead() {
        synchronized (NativeLibrary.LOCK) {
            return nativeStartContinuousRead();
        }
    }

    /** Ends the stream and discards the packets not taken yet. */
    public boolean stopContinuousRead() {
        synchronized (NativeLibrary.LOCK) {
            return nativeStopContinuousRead();
        }
    }

    /**
     * Takes the oldest streamed packet into {@code packet}; when none is waiting,
     * lets input arrive for up to 10 milliseconds first.
     */
    public boolean continuousRead(Object packet) {
        synchronized (NativeLibrary.LOCK) {
            return nativeContinuousRead(packet);
        }
    }

    private native void nativeAttach(int token);
    private native void nativeDetach();
    private native int nativeGetInputPacketSize();
    private native int nativeGetOutputPacketSize();
    private native boolean nativeWriteReadPackets(Object[] write, Object[] read, int timeoutOverride);
    private native boolean nativeStartContinuousRead();
    private native boolean nativeStopContinuousRead();
    private native boolean nativeContinuousRead(Object readPacket);
    private native boolean nativeIsAttached();
}
