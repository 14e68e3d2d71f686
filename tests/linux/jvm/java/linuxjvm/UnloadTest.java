package linuxjvm;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import emulated.EmulatedUsb;
import java.lang.ref.WeakReference;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.api.Test;
import testsupport.SupportedDevices;

/**
 * The library unloaded while a pipe is attached and streaming: JNI_OnUnload
 * must close every device, give the interface back to its kernel driver and
 * end libusb, whose event thread goes with it. The product's classes come
 * from a class loader of their own; dropping it lets the virtual machine
 * unload the library. This class runs in a virtual machine of its own.
 */
class UnloadTest {
    private static final int ROUNDS_TO_UNLOAD = 200;
    private static final String LIBUSB_THREAD = "libusb_event";

    /** Loads the product, attaches the device's pipe and starts its stream; answers the loader, weakly. */
    @SuppressWarnings("unchecked")
    private static WeakReference<ClassLoader> loadAndStream() throws Exception {
        URL jar = Path.of(System.getProperty("linuxjvm.productJar")).toUri().toURL();
        try (URLClassLoader loader = new URLClassLoader(new URL[] {jar}, ClassLoader.getPlatformClassLoader())) {
            Object manager = loader.loadClass("io.NativeIoPipeManager").getConstructor().newInstance();
            List<Integer> tokens = (List<Integer>) manager.getClass().getMethod("getCandidateTokens").invoke(manager);
            assertEquals(1, tokens.size());
            Object pipe = loader.loadClass("io.NativeIoPipe").getConstructor().newInstance();
            pipe.getClass().getMethod("attach", int.class).invoke(pipe, tokens.get(0));
            assertTrue((Boolean) pipe.getClass().getMethod("startContinuousRead").invoke(pipe));
            return new WeakReference<>(loader);
        }
    }

    @Test
    void unloadClosesTheDeviceAndEndsLibusbsThread() throws Exception {
        EmulatedUsb.reset();
        int device = EmulatedUsb.plugEcho64(SupportedDevices.vendor(0), SupportedDevices.product(0), 0);
        WeakReference<ClassLoader> loader = loadAndStream();
        assertNotEquals("", EmulatedUsb.leftovers(), "the attached pipe holds the device");
        assertTrue(EmulatedUsb.threadNames().contains(LIBUSB_THREAD), EmulatedUsb.threadNames());
        assertEquals("usbfs", EmulatedUsb.kernelDriver(device, 0));

        int rounds = 0;
        while (loader.get() != null && rounds++ < ROUNDS_TO_UNLOAD) {
            System.gc();
            Thread.sleep(5);
        }
        assertNull(loader.get(), "the class loader was not collected");
        // The virtual machine unloads the library after the collection, on a
        // thread of its own: the device closes first, libusb ends after.
        for (rounds = 0; rounds < ROUNDS_TO_UNLOAD
                && (!EmulatedUsb.leftovers().isEmpty() || EmulatedUsb.threadNames().contains(LIBUSB_THREAD));
                ++rounds) {
            System.gc();
            Thread.sleep(5);
        }
        assertEquals("", EmulatedUsb.leftovers(), "JNI_OnUnload left the device open");
        assertEquals("usbhid", EmulatedUsb.kernelDriver(device, 0));
        assertFalse(EmulatedUsb.threadNames().contains(LIBUSB_THREAD), EmulatedUsb.threadNames());
    }
}
