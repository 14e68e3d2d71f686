package bridgetest;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vexmoor.nativeiopipe.NativeIoPipes;
import com.vexmoor.nativeiopipe.Pipe;
import com.vexmoor.nativeiopipe.PipeException;
import com.vexmoor.nativeiopipe.PipeException.Reason;
import com.vexmoor.nativeiopipe.UsbDevice;
import io.NativeIoPipe;
import io.Packet;
import java.lang.reflect.Method;
import java.nio.charset.StandardCharsets;
import java.time.Duration;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The natives of the device API over the back-end doubles: what crosses from the back end's
 * descriptions and reasons to Java, and what the bridge keeps of each pipe's last failure.
 */
class DeviceApiNativesTest extends BridgeTestBase {
    private static byte[] utf8(String text) {
        return text == null ? null : text.getBytes(StandardCharsets.UTF_8);
    }

    private static void plugDescribed(int id, String manufacturer, String product, String serial, String location) {
        FakeBackend.plug(id, 8, 8);
        FakeBackend.describe(id, 0xfff0, id, utf8(manufacturer), utf8(product), utf8(serial), utf8(location));
    }

    @Test
    void textsArriveAsTheDeviceGaveThemAndKeysStayApartInTheirUpperBits() {
        // The double's keys differ only above bit 31.
        plugDescribed(1, "Gerätebau Süd ✓", "Pipe \uD834\uDD1E", "", "1-3.2");
        plugDescribed(2, null, null, null, "");
        try (NativeIoPipes pipes = NativeIoPipes.open()) {
            List<UsbDevice> devices = pipes.devices();
            assertEquals(2, devices.size());
            UsbDevice named = devices.get(0);
            assertEquals("Gerätebau Süd ✓", named.manufacturer());
            assertEquals("Pipe \uD834\uDD1E", named.product());
            assertEquals("", named.serialNumber(), "an empty serial number is not none");
            assertEquals("1-3.2", named.location());
            assertEquals(8, named.inputReportSize());
            UsbDevice plain = devices.get(1);
            assertNull(plain.manufacturer());
            assertNull(plain.serialNumber());
            assertNull(plain.location(), "no location known");
            assertNotEquals(named, plain);
            assertEquals(devices, pipes.devices());
        }
    }

    /** Each of the library's failure numbers, and the reason Java gives it. */
    @ParameterizedTest
    @CsvSource({"0, IO_ERROR", "1, TIMEOUT", "2, DEVICE_GONE", "3, CLOSED", "4, INVALID_ARGUMENT",
                "5, STREAM_RUNNING", "6, ACCESS_DENIED", "7, BUSY", "8, IO_ERROR"})
    void eachFailureNumberIsItsReason(int failure, Reason reason) throws Exception {
        plugDescribed(3, "Vexmoor", "Echo", null, "1-1");
        try (NativeIoPipes pipes = NativeIoPipes.open(); Pipe pipe = pipes.devices().get(0).open()) {
            FakeBackend.failWith(3, failure);
            PipeException thrown = assertThrows(PipeException.class,
                    () -> pipe.writeRead(new byte[][] {new byte[8]}, 1, Duration.ofMillis(5)));
            assertEquals(reason, thrown.reason(), thrown.getMessage());
        }
        // A set-up that failed says why through open, for every reason a back end gives.
        if (failure >= 1 && failure <= 8) {
            FakeBackend.refuse(3, failure);
            try (NativeIoPipes pipes = NativeIoPipes.open()) {
                UsbDevice refused = pipes.devices().get(0);
                assertEquals(0, refused.inputReportSize());
                assertEquals(reason, assertThrows(PipeException.class, refused::open).reason());
            }
        }
    }

    @Test
    void theBridgeKeepsEachPipesLastFailureUntilACallSucceeds() throws Exception {
        Method lastFailure = Class.forName("com.vexmoor.nativeiopipe.Natives")
                .getDeclaredMethod("lastFailure", int.class);
        lastFailure.setAccessible(true);
        NativeIoPipe pipe = attachNew(4, 8, 8);
        NativeIoPipe other = attachNew(5, 8, 8);
        final int none = 0;
        final int invalidArgument = 4;
        final int closed = 3;
        final int deviceGone = 2;
        synchronized (io.NativeLibrary.LOCK) {
            // The bridge's own input checks: a short packet.
            assertFalse(pipe.writeReadPackets(new Object[] {new Packet(7)}, new Object[0], 0));
            assertEquals(invalidArgument, lastFailure.invoke(null, pipe.getToken()));
            assertEquals(none, lastFailure.invoke(null, other.getToken()), "per pipe");
            assertTrue(pipe.writeReadPackets(new Object[] {new Packet(8)}, new Object[0], 0));
            assertEquals(none, lastFailure.invoke(null, pipe.getToken()), "reset on success");

            // A token whose pipe the manager dropped while attached, and one nothing holds.
            int token = pipe.getToken();
            FakeBackend.unplug(4);
            manager.getCandidateTokens();
            assertEquals(deviceGone, lastFailure.invoke(null, token));
            pipe.detach();
            assertEquals(closed, lastFailure.invoke(null, token));
            assertEquals(closed, lastFailure.invoke(null, 0));
        }
        other.detach();
    }
}
