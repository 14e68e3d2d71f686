package bridgetest;

/**
 * A packet class that tests load through class loaders of their own: each
 * loader's copy is another class with its own {@link #DATA}. Final, so that a
 * JVM may call its GetRawData without dispatching on the object: the copy whose
 * method is called is the copy whose array is answered.
 */
public final class LoadablePacket {
    /** The bytes of every packet of this copy of the class. */
    public static final byte[] DATA = new byte[PacketNativesTest.IN];

    public byte[] GetRawData() {
        return DATA;
    }
}
