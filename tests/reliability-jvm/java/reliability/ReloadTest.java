package reliability;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.ref.WeakReference;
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
    record FirstLoad(List<Integer> tokens, WeakReference<ClassLoader> loader) {}

    /**
     * First load: two pipes cached and attached, a stream left on. Nothing of
     * it outlives this method but the tokens and a weak reference.
     */
    private static FirstLoad loadFirst(byte[] out) throws Exception {
        try (IsolatedProduct first = IsolatedProduct.loadedOnceUnloaded()) {
            Object manager = first.make("io.NativeIoPipeManager");
            List<Integer> tokens = first.candidates(manager);
            assertEquals(2, tokens.size());
            Object pipe = null;
            for (int token : tokens) {
                Object candidate = first.attached(token);
                if (IsolatedProduct.inputSizeOf(candidate) == 64) {
                    pipe = candidate;
                }
            }
            assertArrayEquals(out, first.exchange(pipe, out));
            assertTrue((Boolean) IsolatedProduct.call(pipe, "startContinuousRead"));
            assertNotEquals("", SimulatedUsb.accountingReport(), "the pipes hold their interfaces");
            return new FirstLoad(tokens, first.loader());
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
        while (!SimulatedUsb.accountingReport().isEmpty() && rounds++ < IsolatedProduct.ROUNDS_TO_UNLOAD) {
            System.gc();
            Thread.yield();
        }
        System.out.println("library unloaded after " + rounds + " collections");
        assertTrue(firstLoader.get() == null, "the class loader was not collected");
        assertEquals("", SimulatedUsb.accountingReport(), "JNI_OnUnload left pipes behind");

        // Second load: before any enumeration no old token names anything.
        try (IsolatedProduct second = IsolatedProduct.loadedOnceUnloaded()) {
            for (int token : oldTokens) {
                Object pipe = second.attached(token);
                assertEquals(0, IsolatedProduct.tokenOf(pipe), "old token " + token + " names a pipe");
            }
            Object manager = second.make("io.NativeIoPipeManager");
            List<Integer> tokens = second.candidates(manager);
            assertEquals(2, tokens.size());
            for (int token : tokens) {
                Object pipe = second.attached(token);
                if (IsolatedProduct.inputSizeOf(pipe) == 64) {
                    assertArrayEquals(out, second.exchange(pipe, out));
                }
                IsolatedProduct.detach(pipe);
            }
            SimulatedUsb.unplug(echo);
            SimulatedUsb.unplug(setReport);
            assertEquals(List.of(), second.candidates(manager));
            assertEquals("", SimulatedUsb.accountingReport());
        }
        assertFalse(SimulatedUsb.isPlugged(echo));
    }
}
