package javaapi;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vexmoor.nativeiopipe.NativeIoPipes;
import com.vexmoor.nativeiopipe.Pipe;
import com.vexmoor.nativeiopipe.PipeException;
import com.vexmoor.nativeiopipe.ReportStream;
import com.vexmoor.nativeiopipe.UsbDevice;
import io.NativeIoPipe;
import io.NativeIoPipeManager;
import java.time.Duration;
import java.util.List;
import org.junit.jupiter.api.Test;

/** What closes, when, what closing gives back, and io.NativeIoPipe's view of a pipe that went. */
class LifecycleTest extends DeviceApiTest {
    private static final Duration LIMIT = Duration.ofSeconds(2);

    @Test
    void everythingClosesTwiceAndAClosedPipeCanBeOpenedAgain() throws Exception {
        plugged(bus.plugEcho(ROW_A, 0));
        UsbDevice device = onlyDevice();
        Pipe pipe = device.open();
        ReportStream stream = pipe.stream();
        stream.close();
        stream.close();
        pipe.close();
        pipe.close();
        assertFalse(pipe.isOpen());

        try (Pipe again = device.open()) {
            byte[] sent = report(64, 3);
            assertArrayEquals(sent, again.writeRead(new byte[][] {sent}, 1, LIMIT)[0]);
        }
        pipes.close();
        pipes.close();
        assertThrows(IllegalStateException.class, pipes::devices);
    }

    @Test
    void closingTheInstanceClosesItsPipesAndGivesEverythingBack() throws Exception {
        plugged(bus.plugEcho(ROW_A, 0));
        plugged(bus.plugEcho(ROW_B, 0));
        List<UsbDevice> devices = pipes.devices();
        assertEquals(2, devices.size());
        // One opened, one only found: the library holds both.
        Pipe pipe = devices.get(0).open();
        ReportStream stream = pipe.stream();
        assertNotEquals("", bus.leftovers());

        pipes.close();
        assertFalse(pipe.isOpen());
        PipeException failure = assertThrows(PipeException.class, () -> stream.take(Duration.ZERO));
        assertEquals(PipeException.Reason.CLOSED, failure.reason());
        assertEquals("", bus.leftovers());
    }

    @Test
    void anotherInstanceKeepsWhatItOpened() throws Exception {
        plugged(bus.plugEcho(ROW_A, 0));
        try (NativeIoPipes other = NativeIoPipes.open(); Pipe pipe = other.devices().get(0).open()) {
            pipes.close();
            byte[] sent = report(64, 4);
            assertArrayEquals(sent, pipe.writeRead(new byte[][] {sent}, 1, LIMIT)[0]);
        }
    }

    @Test
    void ioPipeIsNoLongerAttachedOnceItsPipeIsGone() {
        int device = bus.plugEcho(ROW_A, 0);
        NativeIoPipeManager manager = new NativeIoPipeManager();
        int token = manager.getCandidateTokens().get(0);
        NativeIoPipe first = new NativeIoPipe();
        NativeIoPipe second = new NativeIoPipe();
        assertFalse(first.isAttached());
        first.attach(token);
        second.attach(token);
        assertTrue(first.isAttached());

        // Another object's detach of the same token.
        first.detach();
        assertFalse(second.isAttached());
        assertEquals(token, second.getToken());
        second.detach();

        // An unplug, once an enumeration has found the device gone.
        NativeIoPipe third = new NativeIoPipe();
        third.attach(manager.getCandidateTokens().get(0));
        bus.unplug(device);
        assertTrue(third.isAttached(), "nothing has found the device gone yet");
        assertEquals(List.of(), manager.getCandidateTokens());
        assertFalse(third.isAttached());
        third.detach();
    }
}
