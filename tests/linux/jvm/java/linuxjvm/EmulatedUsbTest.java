package linuxjvm;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import emulated.EmulatedUsb;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The Java control of the emulated devices, through its natives alone. */
class EmulatedUsbTest {
    @BeforeEach
    void pristineBus() {
        EmulatedUsb.reset();
    }

    @AfterEach
    void everythingGivenBack() {
        EmulatedUsb.reset();
        assertEquals("", EmulatedUsb.leftovers());
    }

    @Test
    void aDeviceNobodyReadsHoldsWhatItsBufferHoldsAndCountsTheRest() {
        int device = EmulatedUsb.plugEcho64(0x1234, 0x5678, 0);
        EmulatedUsb.setInputQueueLimit(device, 3);
        for (int report = 0; report < 5; ++report) EmulatedUsb.sendInput(device, new byte[64]);
        assertEquals(2, EmulatedUsb.droppedInputReports(device));
        EmulatedUsb.sendInput(device, new byte[] {1, 2, 3});
        assertEquals(3, EmulatedUsb.droppedInputReports(device));
        assertEquals(0, EmulatedUsb.droppedInputReports(EmulatedUsb.plugStream(0x1234, 0x5679, 1000)));
    }

    static Stream<Arguments> misuses() {
        return Stream.of(
                Arguments.of("a buffer of no report", (Runnable) () -> {
                    int device = EmulatedUsb.plugSetReport8(1, 2, 0);
                    EmulatedUsb.setInputQueueLimit(device, 0);
                }),
                Arguments.of("an unknown device", (Runnable) () -> EmulatedUsb.droppedInputReports(99)),
                Arguments.of("an unknown behaviour", (Runnable) () -> EmulatedUsb.plugDevice(1, 2,
                        EmulatedUsb.HID, 64, 64, 64, "dance", 0, 64)),
                Arguments.of("a stream without an interval", (Runnable) () -> EmulatedUsb.plugStream(1, 2, 0)),
                Arguments.of("a stream report without room for its number", (Runnable) () -> EmulatedUsb.plugDevice(
                        1, 2, EmulatedUsb.HID, 64, 64, 64, "stream", 1000, 3)),
                Arguments.of("a control pipe of 0 bytes", (Runnable) () -> EmulatedUsb.plugDevice(1, 2,
                        EmulatedUsb.VENDOR, 0, 64, 0, "silent", 0, 0)),
                Arguments.of("a product identifier beyond 16 bits",
                        (Runnable) () -> EmulatedUsb.plugEcho64(1, 0x10000, 0)));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("misuses")
    void misusesOfTheControlAreRejected(String name, Runnable misuse) {
        assertThrows(IllegalArgumentException.class, misuse::run, name);
    }
}
