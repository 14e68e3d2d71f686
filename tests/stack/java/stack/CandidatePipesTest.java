package stack;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import io.NativeIoPipe;
import io.Packet;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import sim.SimulatedUsb;
import testsupport.SupportedDevices;

/** Enumeration through NativeIoPipeManager and attachment of NativeIoPipe objects. */
class CandidatePipesTest extends StackTest {
    @Test
    void pluggedDevicesAreOfferedWithTheirPacketSizes() {
        plugged(SimulatedUsb.plugEcho64(SupportedDevices.vendor(0), SupportedDevices.product(0), 0));
        plugged(SimulatedUsb.plugSetReport8(SupportedDevices.vendor(1), SupportedDevices.product(1), 0));
        plugged(SimulatedUsb.plugDevice(SupportedDevices.vendor(0), SupportedDevices.product(0), 1, 64,
                interfaceZero(32, 24), "silent", 0, 0));
        // Neither an unsupported device nor a supported one in another configuration.
        plugged(SimulatedUsb.plugEcho64(0x1234, 0x5678, 0));
        plugged(SimulatedUsb.plugDevice(SupportedDevices.vendor(1), SupportedDevices.product(1), 2, 64,
                interfaceZero(48, 48), "silent", 0, 0));

        List<String> sizes = new ArrayList<>();
        for (int token : manager.getCandidateTokens()) {
            NativeIoPipe pipe = attached(token);
            assertTrue(pipe.isAttached());
            assertEquals(token, pipe.getToken());
            sizes.add(pipe.getInputPacketSize() + "/" + pipe.getOutputPacketSize());
        }
        sizes.sort(null);
        assertEquals(List.of("16/8", "32/24", "64/64"), sizes);
    }

    @Test
    void unpluggedDeviceIsDroppedAtTheNextEnumeration() {
        int kept = plugged(SimulatedUsb.plugEcho64(SupportedDevices.vendor(0), SupportedDevices.product(0), 0));
        int gone = plugged(SimulatedUsb.plugSetReport8(SupportedDevices.vendor(1), SupportedDevices.product(1), 0));
        List<Integer> before = manager.getCandidateTokens();
        assertEquals(2, before.size());
        int keptToken = -1;
        for (int token : before) {
            if (attached(token).getInputPacketSize() == 64) keptToken = token;
        }
        SimulatedUsb.unplug(gone);
        assertEquals(List.of(keptToken), manager.getCandidateTokens());
        assertTrue(SimulatedUsb.isPlugged(kept));
    }

    /** A vendor-specific interface another process holds, or a HID device it has seized. */
    @ParameterizedTest
    @ValueSource(booleans = {false, true})
    void interfaceHeldElsewhereIsNotOffered(boolean hid) {
        int device = plugged(SimulatedUsb.plugEcho64(SupportedDevices.vendor(0), SupportedDevices.product(0), 0,
                hid ? SimulatedUsb.HID : SimulatedUsb.VENDOR));
        if (hid) SimulatedUsb.seizeHidDeviceElsewhere(device, 0, true);
        else SimulatedUsb.holdOpenElsewhere(device, 0, true);
        assertEquals(List.of(), manager.getCandidateTokens());

        if (hid) SimulatedUsb.seizeHidDeviceElsewhere(device, 0, false);
        else SimulatedUsb.holdOpenElsewhere(device, 0, false);
        assertEquals(64, onlyCandidate().getInputPacketSize());
    }

    /** The library opens no device, so a device another process holds open is still offered. */
    @ParameterizedTest
    @ValueSource(booleans = {false, true})
    void deviceHeldOpenElsewhereIsStillOffered(boolean hid) {
        int device = plugged(SimulatedUsb.plugEcho64(SupportedDevices.vendor(0), SupportedDevices.product(0), 0,
                hid ? SimulatedUsb.HID : SimulatedUsb.VENDOR));
        SimulatedUsb.holdDeviceOpenElsewhere(device, true);
        assertEquals(64, onlyCandidate().getInputPacketSize());
    }

    @Test
    void objectsWithoutAPipeAnswerZeroOrFalseAndSendNothing() {
        plugged(SimulatedUsb.plugEcho64(SupportedDevices.vendor(0), SupportedDevices.product(0), 0));
        NativeIoPipe detached = onlyCandidate();
        detached.detach();
        NativeIoPipe neverAttached = newPipe();
        NativeIoPipe unknownToken = newPipe();
        unknownToken.attach(0x7fffffff);

        int mark = SimulatedUsb.mark();
        for (NativeIoPipe pipe : List.of(detached, neverAttached, unknownToken)) {
            assertFalse(pipe.isAttached());
            assertEquals(0, pipe.getInputPacketSize());
            assertEquals(0, pipe.getOutputPacketSize());
            assertFalse(pipe.writeReadPackets(new Object[] {new Packet(64)}, new Object[] {new Packet(64)}, 0));
            assertFalse(pipe.startContinuousRead());
            assertFalse(pipe.continuousRead(new Packet(64)));
            assertFalse(pipe.stopContinuousRead());
        }
        assertArrayEquals(new String[0], SimulatedUsb.usbTrafficSince(mark));
    }
}
