package javaapi;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vexmoor.nativeiopipe.DeviceListener;
import com.vexmoor.nativeiopipe.UsbDevice;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;

/** Listeners hear of devices plugged in and unplugged, on the library's event thread. */
class EventsTest extends DeviceApiTest {
    // Only a hang waits this long: events come within 250 ms.
    private static final long HANG_SECONDS = 10;

    /** What a listener heard, in order: "+" or "-", and the device. */
    private record Heard(String change, UsbDevice device, String thread) {}

    private static final class Recorder implements DeviceListener {
        final BlockingQueue<Heard> heard = new LinkedBlockingQueue<>();

        @Override
        public void attached(UsbDevice device) {
            heard.add(new Heard("+", device, Thread.currentThread().getName()));
        }

        @Override
        public void detached(UsbDevice device) {
            heard.add(new Heard("-", device, Thread.currentThread().getName()));
        }

        Heard next() throws InterruptedException {
            Heard next = heard.poll(HANG_SECONDS, TimeUnit.SECONDS);
            assertTrue(next != null, "no event");
            return next;
        }
    }

    @Test
    void plugAndUnplugAreHeardWithTheDevice() throws Exception {
        plugged(bus.plugEcho(ROW_B, 0));
        Recorder recorder = new Recorder();
        pipes.addDeviceListener(recorder);

        int device = bus.plugEcho(ROW_A, 0);
        Heard attached = recorder.next();
        assertEquals("+", attached.change());
        assertEquals(product(ROW_A), attached.device().productId());
        assertEquals("Echo 64", attached.device().product());
        assertTrue(attached.device().isPresent());
        assertEquals("NativeIoPipes events", attached.thread());

        bus.unplug(device);
        Heard detached = recorder.next();
        assertEquals("-", detached.change());
        assertEquals(attached.device(), detached.device());
        assertFalse(detached.device().isPresent());
        // What was plugged in before the listener came is no news.
        assertNull(recorder.heard.poll(3 * 250, TimeUnit.MILLISECONDS));
    }

    @Test
    void aListenerThatThrowsStaysAndTheLastOneRemovedEndsTheThread() throws Exception {
        Recorder recorder = new Recorder();
        DeviceListener throwing = new DeviceListener() {
            @Override
            public void attached(UsbDevice device) {
                throw new IllegalStateException("a listener's own fault");
            }

            @Override
            public void detached(UsbDevice device) {}
        };
        Thread.UncaughtExceptionHandler quiet = (thread, exception) -> recorder.heard.add(
                new Heard("!", null, exception.getMessage()));
        pipes.addDeviceListener(throwing);
        pipes.addDeviceListener(recorder);
        Thread events = eventThread();
        events.setUncaughtExceptionHandler(quiet);

        int device = plugged(bus.plugEcho(ROW_A, 0));
        assertEquals("!", recorder.next().change());
        assertEquals("+", recorder.next().change());
        // A change an application's own enumeration saw first reaches the listeners too.
        bus.unplug(device);
        assertEquals(0, pipes.devices().size());
        assertEquals("-", recorder.next().change());

        pipes.removeDeviceListener(throwing);
        assertTrue(events.isAlive());
        pipes.removeDeviceListener(recorder);
        assertFalse(events.isAlive(), "removing the last listener waits for the thread to end");
    }

    private static Thread eventThread() {
        for (Thread thread : Thread.getAllStackTraces().keySet()) {
            if (thread.getName().equals("NativeIoPipes events")) {
                assertTrue(thread.isDaemon());
                return thread;
            }
        }
        throw new AssertionError("no event thread");
    }
}
