package javaapi;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vexmoor.nativeiopipe.Pipe;
import com.vexmoor.nativeiopipe.PipeException.Reason;
import com.vexmoor.nativeiopipe.ReportStream;
import com.vexmoor.nativeiopipe.UsbDevice;
import java.time.Duration;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.EnumSource;

/** Every reason a call can fail for, each brought about as an application would meet it. */
class FailureReasonTest extends DeviceApiTest {
    private static final Duration LIMIT = Duration.ofSeconds(2);

    @ParameterizedTest
    @EnumSource(Reason.class)
    void eachReasonIsReachedOnPurpose(Reason reason) throws Exception {
        switch (reason) {
        case TIMEOUT -> timeout();
        case DEVICE_GONE -> deviceGone();
        case CLOSED -> closed();
        case INVALID_ARGUMENT -> invalidArgument();
        case STREAM_RUNNING -> streamRunning();
        case ACCESS_DENIED -> accessDenied();
        case BUSY -> busy();
        case IO_ERROR -> ioError();
        }
    }

    private void timeout() throws Exception {
        plugged(bus.plugSilent(ROW_A));
        UsbDevice device = onlyDevice();
        try (Pipe pipe = device.open()) {
            final long limitMicros = 50_000;
            long start = bus.nowMicros();
            assertFailsWith(Reason.TIMEOUT, device,
                    () -> pipe.writeRead(new byte[][] {report(64, 0)}, 1, Duration.ofNanos(limitMicros * 1000)));
            long waited = bus.nowMicros() - start;
            if (bus.isVirtualClock()) {
                assertEquals(limitMicros + bus.timeoutOvershootMicros(), waited);
            } else {
                assertTrue(waited >= limitMicros, waited + " us");
                assertTrue(waited < limitMicros + 1_000_000, waited + " us");
            }
        }
    }

    private void deviceGone() throws Exception {
        int device = bus.plugEcho(ROW_A, 0);
        UsbDevice found = onlyDevice();
        try (Pipe pipe = found.open()) {
            bus.unplug(device);
            // Found by the platform, and after an enumeration that dropped the pipe, by the library.
            assertFailsWith(Reason.DEVICE_GONE, found, () -> pipe.write(report(64, 0)));
            assertEquals(0, pipes.devices().size());
            assertFailsWith(Reason.DEVICE_GONE, found, () -> pipe.writeRead(new byte[0][], 1, LIMIT));
            assertFailsWith(Reason.DEVICE_GONE, found, pipe::stream);
        }
        assertFailsWith(Reason.DEVICE_GONE, found, found::open);
    }

    private void closed() throws Exception {
        plugged(bus.plugEcho(ROW_A, 0));
        UsbDevice device = onlyDevice();
        Pipe pipe = device.open();
        ReportStream stream = pipe.stream();
        stream.close();
        assertFailsWith(Reason.CLOSED, device, () -> stream.take(Duration.ZERO));
        pipe.close();
        assertFailsWith(Reason.CLOSED, device, () -> pipe.write(report(64, 0)));
        assertFailsWith(Reason.CLOSED, device, pipe::stream);
        pipes.close();
        assertFailsWith(Reason.CLOSED, device, device::open);
    }

    private void invalidArgument() throws Exception {
        plugged(bus.plugEcho(ROW_A, 0));
        UsbDevice device = onlyDevice();
        try (Pipe pipe = device.open()) {
            assertFailsWith(Reason.INVALID_ARGUMENT, device, () -> pipe.write(report(63, 0)));
            assertFailsWith(Reason.INVALID_ARGUMENT, device, () -> pipe.write(report(64, 0), null));
            assertFailsWith(Reason.INVALID_ARGUMENT, device, () -> pipe.writeRead(null, 1, LIMIT));
            assertFailsWith(Reason.INVALID_ARGUMENT, device, () -> pipe.writeRead(new byte[0][], -1, LIMIT));
            assertFailsWith(Reason.INVALID_ARGUMENT, device, () -> pipe.writeRead(new byte[0][], 1, Duration.ZERO));
            assertFailsWith(Reason.INVALID_ARGUMENT, device, () -> pipe.writeRead(new byte[0][], 1, null));
            try (ReportStream stream = pipe.stream()) {
                assertFailsWith(Reason.INVALID_ARGUMENT, device, () -> stream.take(Duration.ofMillis(-1)));
            }
            // Refused before anything went out: the pipe works on.
            byte[] sent = report(64, 9);
            assertArrayEquals(sent, pipe.writeRead(new byte[][] {sent}, 1, LIMIT)[0]);
        }
    }

    private void streamRunning() throws Exception {
        plugged(bus.plugEcho(ROW_A, 0));
        UsbDevice device = onlyDevice();
        try (Pipe pipe = device.open(); ReportStream stream = pipe.stream()) {
            assertFailsWith(Reason.STREAM_RUNNING, device, pipe::stream);
            assertFailsWith(Reason.STREAM_RUNNING, device, () -> pipe.writeRead(new byte[][] {report(64, 3)}, 1, LIMIT));
            // Writing goes on; the echo reaches the stream.
            pipe.write(report(64, 4));
            assertArrayEquals(report(64, 4), stream.take(LIMIT));
        }
    }

    private void accessDenied() throws Exception {
        int device = plugged(bus.plugEcho(ROW_A, 0));
        TestBus.Undo user = bus.denyAccess(device);
        try {
            UsbDevice found = onlyDevice();
            // Listed, by its identifiers, but not set up.
            assertEquals(vendor(ROW_A), found.vendorId());
            assertEquals(0, found.inputReportSize());
            assertFailsWith(Reason.ACCESS_DENIED, found, found::open);
        } finally {
            user.undo();
        }
    }

    private void busy() throws Exception {
        int device = plugged(bus.plugEcho(ROW_A, 0));
        UsbDevice found;
        TestBus.Undo otherProgram = bus.holdElsewhere(device);
        try {
            found = onlyDevice();
            assertFailsWith(Reason.BUSY, found, found::open);
        } finally {
            otherProgram.undo();
        }
        // Once the other program lets go, the next open sets the device up.
        try (Pipe pipe = found.open()) {
            assertEquals(64, pipe.device().inputReportSize());
            assertFailsWith(Reason.BUSY, found, found::open);
        }
    }

    private void ioError() throws Exception {
        int device = plugged(bus.plugEcho(ROW_A, 0));
        UsbDevice found = onlyDevice();
        try (Pipe pipe = found.open()) {
            bus.failNextOutput(device);
            assertFailsWith(Reason.IO_ERROR, found, () -> pipe.write(report(64, 1)));
            // One failure does not end the pipe.
            byte[] sent = report(64, 2);
            assertArrayEquals(sent, pipe.writeRead(new byte[][] {sent}, 1, LIMIT)[0]);
        }
    }

    @Test
    void aStreamThatGetsNothingAnswersNullAfterItsWait() throws Exception {
        plugged(bus.plugSilent(ROW_A));
        try (Pipe pipe = onlyDevice().open(); ReportStream stream = pipe.stream()) {
            long start = bus.nowMicros();
            assertNull(stream.take(Duration.ofMillis(45)));
            long waited = bus.nowMicros() - start;
            if (bus.isVirtualClock()) {
                assertEquals(50_000, waited, "five polls of 10 ms");
            } else {
                assertTrue(waited >= 45_000, waited + " us");
            }
        }
    }
}
