package javaapi;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vexmoor.nativeiopipe.NativeIoPipes;
import com.vexmoor.nativeiopipe.UsbDevice;
import java.util.List;
import org.junit.jupiter.api.Test;

/** Devices by name: identifiers, strings, location, report sizes, and which device is which. */
class NamingTest extends DeviceApiTest {
    @Test
    void deviceSaysWhatItIsAndWhereItIsPlugged() {
        plugged(bus.plugEcho(ROW_A, 0));
        plugged(bus.plugSilent(ROW_B));
        List<UsbDevice> devices = pipes.devices();
        assertEquals(2, devices.size(), "devices " + devices);
        UsbDevice echo = devices.stream().filter(d -> d.productId() == product(ROW_A)).findFirst().orElseThrow();
        UsbDevice silent = devices.stream().filter(d -> d.productId() == product(ROW_B)).findFirst().orElseThrow();

        assertEquals(vendor(ROW_A), echo.vendorId());
        assertEquals("Vexmoor", echo.manufacturer());
        assertEquals("Echo 64", echo.product());
        assertEquals("E64-0001", echo.serialNumber());
        assertEquals(64, echo.inputReportSize());
        assertEquals(64, echo.outputReportSize());
        assertTrue(echo.toString().startsWith("Vexmoor Echo 64 ("), echo.toString());
        assertTrue(echo.toString().contains("serial E64-0001"), echo.toString());

        // A device without strings is named by its identifiers.
        assertEquals(vendor(ROW_B), silent.vendorId());
        assertNull(silent.manufacturer());
        assertNull(silent.product());
        assertNull(silent.serialNumber());
        assertTrue(silent.toString().startsWith(String.format("USB device (%04x:%04x", vendor(ROW_B), product(ROW_B))),
                silent.toString());

        for (UsbDevice device : devices) {
            assertTrue(device.location().matches(bus.locationPattern()), device.location());
            assertTrue(device.toString().contains("at " + device.location()), device.toString());
        }
        assertNotEquals(echo.location(), silent.location());
    }

    @Test
    void sameDeviceIsEqualAcrossEnumerationsAndInstancesAndAReplugIsANewOne() {
        int first = bus.plugEcho(ROW_A, 0);
        UsbDevice before = onlyDevice();
        assertEquals(before, onlyDevice());
        assertEquals(before.hashCode(), onlyDevice().hashCode());
        try (NativeIoPipes other = NativeIoPipes.open()) {
            assertEquals(List.of(before), other.devices());
        }
        assertTrue(before.isPresent());

        bus.unplug(first);
        assertTrue(before.isPresent(), "as of the last enumeration");
        assertEquals(List.of(), pipes.devices());
        assertFalse(before.isPresent());

        plugged(bus.plugEcho(ROW_A, 0));
        UsbDevice after = onlyDevice();
        assertNotEquals(before, after);
        assertEquals(before.serialNumber(), after.serialNumber(), "the same device, plugged in again");
        assertEquals(before.location(), after.location(), "in the same port");
        assertFalse(before.isPresent());
        assertTrue(after.isPresent());
    }
}
