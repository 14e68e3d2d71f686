package baseline;

/**
 * A stand-in for {@code io.NativeIoPipe} whose natives do only the work no
 * bridge can avoid for the same packets (see BaselineNatives.cpp). Its
 * wrappers serialise on a lock exactly as the real ones do, so the two are
 * compared call for call.
 */
public class BaselineIoPipe {
    static {
        System.loadLibrary("BenchBaseline");
    }

    private static final Object LOCK = new Object();

    /** Read by the natives, as the real token is. */
    protected int m_Token = 1;

    public boolean writeReadPackets(Object[] write, Object[] read, int timeoutMillis) {
        synchronized (LOCK) {
            return nativeWriteReadPackets(write, read, timeoutMillis);
        }
    }

    public boolean continuousRead(Object packet) {
        synchronized (LOCK) {
            return nativeContinuousRead(packet);
        }
    }

    private native boolean nativeWriteReadPackets(Object[] write, Object[] read, int timeoutOverride);
    private native boolean nativeContinuousRead(Object readPacket);
}
