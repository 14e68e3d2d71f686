package reliability;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.ref.WeakReference;
import java.util.List;
import org.junit.jupiter.api.Test;
import sim.SimulatedUsb;

/**
 * The leak check of the library's own heap where LeakSanitizer cannot run:
 * the preloaded hook counts the blocks the library allocates and frees.
 * Unloaded with two pipes attached and one streaming, the library must hold
 * none of them any more.
 *
 * <p>This class runs in a virtual machine of its own, which loads the library
 * only through {@link IsolatedProduct}.
 */
class LibraryHeapTest {
    /** A load left attached and streaming; the weak reference to its class loader. */
    private static WeakReference<ClassLoader> loadAndLeaveOn() throws Exception {
        try (IsolatedProduct product = IsolatedProduct.loadedOnceUnloaded()) {
            assertEquals(List.of(), product.sessionLeftOn());
            assertTrue(AllocationHook.heldBlocks() > 0, "the library holds nothing: is its heap tracked?");
            return product.loader();
        }
    }

    @Test
    void anUnloadedLibraryHoldsNothingOnItsHeap() throws Exception {
        AllocationHook.trackLibraryHeap();
        WeakReference<ClassLoader> loader = loadAndLeaveOn();
        long held = AllocationHook.heldBlocks();
        int rounds = 0;
        while ((loader.get() != null || AllocationHook.heldBlocks() != 0
                || !SimulatedUsb.accountingReport().isEmpty()) && rounds++ < IsolatedProduct.ROUNDS_TO_UNLOAD) {
            System.gc();
            Thread.yield();
        }
        assertNull(loader.get(), "the class loader was not collected");
        System.out.println("the library held " + held + " blocks before the unload, "
                + AllocationHook.heldBlocks() + " blocks (" + AllocationHook.heldBytes() + " bytes) after it");
        assertEquals(0, AllocationHook.heldBlocks());
        assertEquals(0, AllocationHook.heldBytes());
        assertEquals("", SimulatedUsb.accountingReport());
        SimulatedUsb.reset();
    }
}
