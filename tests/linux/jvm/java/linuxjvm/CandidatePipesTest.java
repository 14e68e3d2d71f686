package linuxjvm;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import emulated.EmulatedUsb;
import io.NativeIoPipe;
import io.NativeLibrary;
import java.util.List;
import org.junit.jupiter.api.Test;

/** Enumeration through the Java classes: which devices are offered, and with which tokens. */
class CandidatePipesTest extends LinuxStackTest {
    @Test
    void libraryComesFromTheLibraryPath() {
        assertEquals(NativeLibrary.FROM_LIBRARY_PATH, NativeLibrary.loadedFrom());
    }

    @Test
    void supportedDevicesAreOfferedAndKeepTheirTokens() {
        EmulatedUsb.plugEcho64(VENDOR_A, PRODUCT_A, 0);
        EmulatedUsb.plugSetReport8(VENDOR_B, PRODUCT_B, 0);
        EmulatedUsb.plugEcho64(VENDOR_A, PRODUCT_B, 0);  // not in the table
        List<Integer> tokens = manager.getCandidateTokens();
        assertEquals(2, tokens.size(), "candidates " + tokens);
        assertEquals(tokens, manager.getCandidateTokens());
    }

    @Test
    void unplugDropsThePipeAndAReplugGetsANewToken() {
        int device = EmulatedUsb.plugEcho64(VENDOR_A, PRODUCT_A, 0);
        NativeIoPipe pipe = onlyCandidate();
        int token = pipe.getToken();
        EmulatedUsb.unplug(device);
        assertEquals(List.of(), manager.getCandidateTokens());
        assertEquals(0, pipe.getInputPacketSize(), "a dropped pipe is no longer found");
        assertFalse(pipe.startContinuousRead());

        EmulatedUsb.plugEcho64(VENDOR_A, PRODUCT_A, 0);
        List<Integer> again = manager.getCandidateTokens();
        assertEquals(1, again.size());
        assertNotEquals(token, again.get(0));
    }

    @Test
    void detachedPipeGivesTheInterfaceBackToTheHidDriver() {
        int device = EmulatedUsb.plugEcho64(VENDOR_A, PRODUCT_A, 0);
        assertEquals("usbhid", EmulatedUsb.kernelDriver(device, 0));
        NativeIoPipe pipe = onlyCandidate();
        assertEquals("usbfs", EmulatedUsb.kernelDriver(device, 0));
        pipe.detach();
        assertEquals("usbhid", EmulatedUsb.kernelDriver(device, 0));
        assertTrue(EmulatedUsb.isPlugged(device));
    }
}
