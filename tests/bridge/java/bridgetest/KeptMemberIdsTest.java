package bridgetest;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import io.NativeIoPipe;
import io.Packet;
import java.io.IOException;
import java.io.InputStream;
import java.lang.ref.WeakReference;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * The bridge keeps the identifiers of m_Token and GetRawData from one call to
 * the next. Each call must still get what a lookup on the object's own class
 * would give: the same class name in another class loader is another class, a
 * class unloaded and a new one loaded share nothing, a subclass's override
 * runs, and a subclass that declares its own m_Token has that field used.
 */
class KeptMemberIdsTest extends BridgeTestBase {
    static final int IN = PacketNativesTest.IN;
    static final int OUT = PacketNativesTest.OUT;

    /** Defines its own copy of {@link LoadablePacket}; everything else comes from the tests' class loader. */
    static final class OwnCopyLoader extends ClassLoader {
        private static final String NAME = LoadablePacket.class.getName();

        OwnCopyLoader() {
            super(KeptMemberIdsTest.class.getClassLoader());
        }

        @Override
        protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
            if (!name.equals(NAME))
                return super.loadClass(name, resolve);
            synchronized (getClassLoadingLock(name)) {
                Class<?> loaded = findLoadedClass(name);
                if (loaded != null)
                    return loaded;
                try (InputStream in = getParent().getResourceAsStream(NAME.replace('.', '/') + ".class")) {
                    byte[] bytes = in.readAllBytes();
                    return defineClass(name, bytes, 0, bytes.length);
                } catch (IOException e) {
                    throw new ClassNotFoundException(name, e);
                }
            }
        }

        /** A packet of this loader's copy of the class. */
        Object packet() throws ReflectiveOperationException {
            return loadClass(NAME).getConstructor().newInstance();
        }
    }

    static byte[] dataOf(Object loadablePacket) throws ReflectiveOperationException {
        return (byte[]) loadablePacket.getClass().getField("DATA").get(null);
    }

    @Test
    void theSamePacketClassFromTwoClassLoadersIsTwoClasses() throws Exception {
        NativeIoPipe pipe = attachNew(1, IN, OUT);
        Object first = new OwnCopyLoader().packet();
        Object second = new OwnCopyLoader().packet();
        Object[] write = PacketNativesTest.packets(1, OUT);

        for (Object[] read : List.of(new Object[] {first}, new Object[] {second}, new Object[] {second, first},
                                     new Object[] {first, second})) {
            dataOf(first)[0] = dataOf(second)[0] = 0x7f;
            assertTrue(pipe.writeReadPackets(write, read, 0));
            for (int index = 0; index < read.length; ++index)
                assertArrayEquals(PacketNativesTest.reply(index), dataOf(read[index]), "read packet " + index);
            Object left = read.length == 1 ? (read[0] == first ? second : first) : null;
            if (left != null)
                assertEquals(0x7f, dataOf(left)[0], "the other class's packet was written");
        }
        assertTrue(pipe.startContinuousRead());
        for (Object packet : List.of(first, second, first)) {
            dataOf(first)[IN - 1] = dataOf(second)[IN - 1] = 0x7f;
            assertTrue(pipe.continuousRead(packet));
            assertEquals(0x7f, dataOf(packet == first ? second : first)[IN - 1], "the other class's packet was written");
        }
        assertTrue(pipe.stopContinuousRead());
    }

    /** One transaction with a packet of a new copy of the class; a weak reference to that copy. */
    static WeakReference<Class<?>> readOnceThroughANewClass(NativeIoPipe pipe) throws Exception {
        Object packet = new OwnCopyLoader().packet();
        assertTrue(pipe.writeReadPackets(PacketNativesTest.packets(1, OUT), new Object[] {packet}, 0));
        assertArrayEquals(PacketNativesTest.reply(0), dataOf(packet));
        return new WeakReference<>(packet.getClass());
    }

    @Test
    void packetClassesUnloadedAndOthersLoadedInTheirPlaceEachGetTheirOwnMethod() throws Exception {
        NativeIoPipe pipe = attachNew(1, IN, OUT);
        List<WeakReference<Class<?>>> classes = new ArrayList<>();
        // More classes than the bridge keeps identifiers for, the product's among them.
        for (int round = 0; round < 20; ++round) {
            classes.add(readOnceThroughANewClass(pipe));
            Packet[] read = PacketNativesTest.packets(1, IN);
            assertTrue(pipe.writeReadPackets(PacketNativesTest.packets(1, OUT), read, 0));
            assertArrayEquals(PacketNativesTest.reply(0), read[0].GetRawData());
        }
        for (int collections = 0; collections < 200 && classes.stream().anyMatch(weak -> weak.get() != null);
             ++collections)
            System.gc();
        for (WeakReference<Class<?>> weak : classes)
            assertNull(weak.get(), "the bridge keeps a packet class loaded");
        // Classes loaded after the others were unloaded.
        for (int round = 0; round < 20; ++round)
            readOnceThroughANewClass(pipe);
    }

    static class BasePacket {
        final byte[] base = new byte[IN];

        public byte[] GetRawData() {
            return base;
        }
    }

    static class OverridingPacket extends BasePacket {
        final byte[] own = new byte[IN];

        @Override
        public byte[] GetRawData() {
            return own;
        }
    }

    @Test
    void aSubclassThatOverridesGetRawDataHasItsOverrideCalled() {
        NativeIoPipe pipe = attachNew(1, IN, OUT);
        BasePacket base = new BasePacket();
        OverridingPacket overriding = new OverridingPacket();
        Object[] write = PacketNativesTest.packets(1, OUT);

        assertTrue(pipe.writeReadPackets(write, new Object[] {base}, 0));
        assertArrayEquals(PacketNativesTest.reply(0), base.base);
        for (Object[] read : List.of(new Object[] {overriding}, new Object[] {base, overriding},
                                     new Object[] {overriding, base})) {
            assertTrue(pipe.writeReadPackets(write, read, 0));
            int at = read[0] == overriding ? 0 : 1;
            assertArrayEquals(PacketNativesTest.reply(at), overriding.own);
            assertArrayEquals(new byte[IN], overriding.base, "the overridden method was called");
        }
        assertTrue(pipe.startContinuousRead());
        assertTrue(pipe.continuousRead(base));
        assertTrue(pipe.continuousRead(overriding));
        assertArrayEquals(new byte[IN], overriding.base, "the overridden method was called");
        assertTrue(pipe.stopContinuousRead());
    }

    /** A pipe class whose own m_Token hides the inherited one. */
    static class HidingPipe extends NativeIoPipe {
        @SuppressWarnings("unused")
        protected int m_Token;

        int ownToken() {
            return m_Token;
        }
    }

    static class PlainSubclassPipe extends NativeIoPipe {}

    @Test
    void aSubclassThatDeclaresItsOwnTokenFieldHasThatFieldReadAndWritten() {
        NativeIoPipe plain = attachNew(1, IN, OUT);
        int token = plain.getToken();

        HidingPipe hiding = new HidingPipe();
        hiding.attach(token);
        assertEquals(token, hiding.ownToken());
        assertEquals(0, hiding.getToken(), "the inherited field was written");
        assertEquals(IN, hiding.getInputPacketSize());
        assertEquals(IN, plain.getInputPacketSize());

        PlainSubclassPipe subclass = new PlainSubclassPipe();
        subclass.attach(token);
        assertEquals(token, subclass.getToken());
        assertEquals(IN, subclass.getInputPacketSize());

        hiding.detach();
        assertEquals(0, hiding.ownToken());
        assertEquals(0, plain.getInputPacketSize());
        assertEquals(token, plain.getToken());
    }
}
