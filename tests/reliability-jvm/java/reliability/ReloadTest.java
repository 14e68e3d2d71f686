package reliability;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.ref.WeakReference;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.api.Test;
import sim.SimulatedUsb;

/**
 * The library unloaded and loaded again. The Java classes are loaded through a
 * class loader of their own; dropping it lets the virtual machine unload the
 * library, which runs JNI_OnUnload. That must give back every pipe, the
 * attached ones too, and a second load through a new class loader must work
 * from scratch, with none of the old tokens naming a pipe.
 *
 * <p>This class runs in a virtual machine of its own: a library can be loaded
 * by one class loader at a time, so nothing else may load it.
 */
class ReloadTest {
    private static final int ROUNDS_TO_UNLOAD = 200;

    /** The product's Java classes, loaded apart from the test's own. */
    static final class Product implements AutoCloseable {
        final URLClassLoader loader;

        Product() throws Exception {
            URL jar = Path.of(System.getProperty("reliability.productJar")).toUri().toURL();
            loader = new URLClassLoader(new URL[] {jar}, ClassLoader.getPlatformClassLoader());
        }

        Object make(String className) throws Exception {
            return loader.loadClass(className).getConstructor().newInstance();
        }

        Object packet(byte[] data) throws Exception {
            return loader.loadClass("io.Packet").getConstructor(byte[].class).newInstance((Object) data);
        }

        @SuppressWarnings("unchecked")
        List<Integer> candidates(Object manager) throws Exception {
            return (List<Integer>) manager.getClass().getMethod("getCandidateTokens").invoke(manager);
        }

        Object attached(int token) throws Exception {
            Object pipe = make("io.NativeIoPipe");
            pipe.getClass().getMethod("attach", int.class).invoke(pipe, token);
            return pipe;
        }

        static int tokenOf(Object pipe) throws Exception {
            return (Integer) pipe.getClass().getMethod("getToken").invoke(pipe);
        }

        static void detach(Object pipe) throws Exception {
            pipe.getClass().getMethod("detach").invoke(pipe);
        }

        /** One echoed 64-byte packet; the bytes that came back. */
        byte[] exchange(Object pipe, byte[] out) throws Exception {
            Object in = packet(new byte[64]);
            Object[] write = {packet(out)};
            Object[] read = {in};
            boolean ok = (Boolean) pipe.getClass()
                    .getMethod("writeReadPackets", Object[].class, Object[].class, int.class)
                    .invoke(pipe, write, read, 0);
            assertTrue(ok);
            return (byte[]) in.getClass().getMethod("GetRawData").invoke(in);
        }

        @Override
        public void close() throws Exception {
            loader.close();
        }
    }

    record FirstLoad(List<Integer> tokens, WeakReference<ClassLoader> loader) {}

    /**
     * First load: two pipes cached and attached, a stream left on. Nothing of
     * it outlives this method but the tokens and a weak reference.
     */
    private static FirstLoad loadFirst(byte[] out) throws Exception {
        try (Product first = new Product()) {
            Object manager = first.make("io.NativeIoPipeManager");
            List<Integer> tokens = first.candidates(manager);
            assertEquals(2, tokens.size());
            Object pipe = null;
            for (int token : tokens) {
                Object candidate = first.attached(token);
                int size = (Integer) candidate.getClass().getMethod("getInputPacketSize").invoke(candidate);
                if (size == 64) {
                    pipe = candidate;
                }
            }
            assertArrayEquals(out, first.exchange(pipe, out));
            assertTrue((Boolean) pipe.getClass().getMethod("startContinuousRead").invoke(pipe));
            assertNotEquals("", SimulatedUsb.accountingReport(), "the pipes hold their interfaces");
            return new FirstLoad(tokens, new WeakReference<>(first.loader));
        }
    }

    @Test
    void unloadGivesEverythingBackAndASecondLoadStartsAfresh() throws Exception {
        SimulatedUsb.reset();
        int echo = SimulatedUsb.plugEcho64(RealLibraryTest.VENDOR_A, RealLibraryTest.PRODUCT_A, 1000);
        int setReport = SimulatedUsb.plugSetReport8(RealLibraryTest.VENDOR_B, RealLibraryTest.PRODUCT_B, 1000);
        byte[] out = new byte[64];
        for (int i = 0; i < out.length; ++i) {
            out[i] = (byte) (3 * i + 1);
        }

        FirstLoad first = loadFirst(out);
        List<Integer> oldTokens = first.tokens();
        WeakReference<ClassLoader> firstLoader = first.loader();

        // Unload: nothing refers to the first loader's classes any more.
        int rounds = 0;
        while (!SimulatedUsb.accountingReport().isEmpty() && rounds++ < ROUNDS_TO_UNLOAD) {
            System.gc();
            Thread.yield();
        }
        System.out.println("library unloaded after " + rounds + " collections");
        assertTrue(firstLoader.get() == null, "the class loader was not collected");
        assertEquals("", SimulatedUsb.accountingReport(), "JNI_OnUnload left pipes behind");

        // Second load: before any enumeration no old token names anything.
        try (Product second = new Product()) {
            for (int token : oldTokens) {
                Object pipe = second.attached(token);
                assertEquals(0, Product.tokenOf(pipe), "old token " + token + " names a pipe");
            }
            Object manager = second.make("io.NativeIoPipeManager");
            List<Integer> tokens = second.candidates(manager);
            assertEquals(2, tokens.size());
            for (int token : tokens) {
                Object pipe = second.attached(token);
                int size = (Integer) pipe.getClass().getMethod("getInputPacketSize").invoke(pipe);
                if (size == 64) {
                    assertArrayEquals(out, second.exchange(pipe, out));
                }
                Product.detach(pipe);
            }
            SimulatedUsb.unplug(echo);
            SimulatedUsb.unplug(setReport);
            assertEquals(List.of(), second.candidates(manager));
            assertEquals("", SimulatedUsb.accountingReport());
        }
        assertFalse(SimulatedUsb.isPlugged(echo));
    }
}
