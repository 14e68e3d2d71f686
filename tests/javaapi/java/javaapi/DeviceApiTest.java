package javaapi;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vexmoor.nativeiopipe.NativeIoPipes;
import com.vexmoor.nativeiopipe.PipeException;
import com.vexmoor.nativeiopipe.UsbDevice;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.function.Executable;
import testsupport.SupportedDevices;

/**
 * Tests of the device API over the real library and a model of the bus. Each test starts with no
 * devices and one open NativeIoPipes, and ends with everything closed, every device unplugged and
 * the platform given everything back.
 */
abstract class DeviceApiTest {
    protected static final int ROW_A = 0;
    protected static final int ROW_B = 1;

    protected final TestBus bus = TestBus.current();
    protected NativeIoPipes pipes;
    private final List<Integer> m_Plugged = new ArrayList<>();

    @BeforeEach
    void pristineBus() {
        bus.reset();
        pipes = NativeIoPipes.open();
    }

    @AfterEach
    void everythingGivenBack() {
        pipes.close();
        for (int device : m_Plugged) bus.unplug(device);
        // With nothing plugged in, an enumeration empties the library's cache.
        try (NativeIoPipes last = NativeIoPipes.open()) {
            assertEquals(List.of(), last.devices());
        }
        assertEquals("", bus.leftovers());
    }

    /** Remembers a plugged device, to unplug it after the test. */
    protected int plugged(int device) {
        m_Plugged.add(device);
        return device;
    }

    /** The one device there must be. */
    protected UsbDevice onlyDevice() {
        List<UsbDevice> devices = pipes.devices();
        assertEquals(1, devices.size(), "devices " + devices);
        return devices.get(0);
    }

    protected static int vendor(int row) {
        return SupportedDevices.vendor(row);
    }

    protected static int product(int row) {
        return SupportedDevices.product(row);
    }

    /** A report of {@code size} bytes: first, first + 1, ... */
    protected static byte[] report(int size, int first) {
        byte[] report = new byte[size];
        for (int i = 0; i < size; ++i) report[i] = (byte) (first + i);
        return report;
    }

    /** The call fails for this reason, and its message names the device. */
    protected static PipeException assertFailsWith(PipeException.Reason reason, UsbDevice device, Executable call) {
        PipeException failure = assertThrows(PipeException.class, call);
        assertEquals(reason, failure.reason(), failure.getMessage());
        assertTrue(failure.getMessage().contains(String.format("%04x:%04x", device.vendorId(), device.productId())),
                failure.getMessage());
        return failure;
    }
}
