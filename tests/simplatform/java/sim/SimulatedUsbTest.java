package sim;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The Java control of the simulated platform, through its natives. */
class SimulatedUsbTest {
    @BeforeEach
    void pristine() {
        SimulatedUsb.reset();
    }

    @AfterEach
    void clean() {
        assertEquals("", SimulatedUsb.accountingReport());
    }

    @Test
    void resetGivesTheVirtualClockAtZeroAndAnEmptyRecordThatIsOff() {
        SimulatedUsb.useRealClock();
        SimulatedUsb.plugEcho64(0x1234, 0x5678, 100);
        SimulatedUsb.reset();
        assertTrue(SimulatedUsb.isVirtualClock());
        assertEquals(0, SimulatedUsb.nowMicros());
        assertThrows(IllegalStateException.class, SimulatedUsb::record);
        assertEquals(0, SimulatedUsb.mark());
        assertArrayEquals(new String[0], SimulatedUsb.record());
        assertEquals(0, SimulatedUsb.outstandingReads());
        assertEquals(0, SimulatedUsb.sourcesOnRunLoops());
    }

    @Test
    void everyPlugGivesANewDevice() {
        int echo = SimulatedUsb.plugEcho64(0x1234, 0x5678, 0);
        int setReport = SimulatedUsb.plugSetReport8(0x1234, 0x5679, 0);
        int stream = SimulatedUsb.plugStream(0x1234, 0x567a, 1000);
        int generic = SimulatedUsb.plugDevice(0x1234, 0x567b, 2, 16,
                new int[] {0, 1, SimulatedUsb.IN, SimulatedUsb.INTERRUPT, 64, 1,
                           1, 2, SimulatedUsb.OUT, SimulatedUsb.BULK, 512, 0},
                "silent", 0, 0);
        int[] devices = {echo, setReport, stream, generic};
        for (int index = 0; index < devices.length; ++index) {
            assertTrue(devices[index] > 0);
            assertTrue(SimulatedUsb.isPlugged(devices[index]));
            for (int other = 0; other < index; ++other) assertNotEquals(devices[other], devices[index]);
        }
        SimulatedUsb.unplug(echo);
        assertFalse(SimulatedUsb.isPlugged(echo));
        SimulatedUsb.unplug(echo);
        assertTrue(SimulatedUsb.isPlugged(setReport));
    }

    @Test
    void anUnplugAfterADelayHappensExactlyThenOnTheVirtualClock() {
        int device = SimulatedUsb.plugEcho64(0x1234, 0x5678, 0);
        SimulatedUsb.advanceMicros(250);
        SimulatedUsb.unplugAfterMicros(device, 1500);
        SimulatedUsb.advanceMicros(1499);
        assertTrue(SimulatedUsb.isPlugged(device));
        SimulatedUsb.advanceMicros(1);
        assertFalse(SimulatedUsb.isPlugged(device));
        assertEquals(1750, SimulatedUsb.nowMicros());
    }

    @Test
    void aStreamNobodyReadsFillsTheDevicesQueueAndDropsTheNewest() {
        int device = SimulatedUsb.plugDevice(0x1234, 0x5678, SimulatedUsb.VENDOR, 1, 64,
                new int[] {0, 1, SimulatedUsb.IN, SimulatedUsb.INTERRUPT, 64, 1}, "stream", 1000, 64);
        SimulatedUsb.setInputQueueLimit(device, 3);
        SimulatedUsb.advanceMicros(10_000);
        assertEquals(7, SimulatedUsb.droppedInputReports(device));
        SimulatedUsb.sendInput(device, new byte[] {1, 2, 3});
        assertEquals(8, SimulatedUsb.droppedInputReports(device));
    }

    static Stream<Arguments> misuses() {
        return Stream.of(
                Arguments.of("an unknown operation",
                        (Runnable) () -> SimulatedUsb.failCall("NoSuchCall", 1, 0)),
                Arguments.of("a negative call number",
                        (Runnable) () -> SimulatedUsb.failCall("WritePipe", 1, -1)),
                Arguments.of("an unknown device", (Runnable) () -> SimulatedUsb.holdOpenElsewhere(99, 0, true)),
                Arguments.of("an unknown interface", (Runnable) () -> {
                    int device = SimulatedUsb.plugEcho64(1, 2, 0);
                    SimulatedUsb.holdOpenElsewhere(device, 3, true);
                }),
                Arguments.of("an endpoint list of the wrong length",
                        (Runnable) () -> SimulatedUsb.plugDevice(1, 2, 1, 64, new int[] {0, 1, 1},
                                "silent", 0, 0)),
                Arguments.of("an endpoint of 0 bytes", (Runnable) () -> SimulatedUsb.plugDevice(1, 2, 1, 64,
                        new int[] {0, 1, SimulatedUsb.IN, SimulatedUsb.INTERRUPT, 0, 1}, "silent", 0, 0)),
                Arguments.of("an unknown behaviour",
                        (Runnable) () -> SimulatedUsb.plugDevice(1, 2, 1, 64, new int[0], "dance", 0, 0)),
                Arguments.of("a stream without an interval",
                        (Runnable) () -> SimulatedUsb.plugStream(1, 2, 0)),
                Arguments.of("a vendor identifier beyond 16 bits",
                        (Runnable) () -> SimulatedUsb.plugEcho64(0x10000, 2, 0)),
                Arguments.of("a short transfer without bytes", (Runnable) () -> {
                    int device = SimulatedUsb.plugEcho64(1, 2, 0);
                    SimulatedUsb.endTransfersShort(device, 0, 1);
                }),
                Arguments.of("time going back", (Runnable) () -> SimulatedUsb.advanceMicros(-1)),
                Arguments.of("a null name", (Runnable) () -> SimulatedUsb.countCalls(null, 0)),
                Arguments.of("an interface class of neither kind",
                        (Runnable) () -> SimulatedUsb.plugEcho64(1, 2, 0, 8)),
                Arguments.of("seizing the HID device of a vendor interface", (Runnable) () -> {
                    int device = SimulatedUsb.plugEcho64(1, 2, 0, SimulatedUsb.VENDOR);
                    SimulatedUsb.seizeHidDeviceElsewhere(device, 0, true);
                }),
                Arguments.of("an endpoint the interface lacks", (Runnable) () -> {
                    int device = SimulatedUsb.plugEcho64(1, 2, 0);
                    SimulatedUsb.isHalted(device, 0, 0x83);
                }),
                Arguments.of("a hold of negative length", (Runnable) () -> {
                    int device = SimulatedUsb.plugEcho64(1, 2, 0);
                    SimulatedUsb.holdOutputMicros(device, -1);
                }),
                Arguments.of("an action before no operation",
                        (Runnable) () -> SimulatedUsb.beforeCall("NoSuchCall", 1, () -> {})),
                Arguments.of("no action", (Runnable) () -> SimulatedUsb.beforeCall("IOIteratorNext", 1, null)));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("misuses")
    void misusesOfTheControlAreRejected(String name, Runnable misuse) {
        assertThrows(IllegalArgumentException.class, misuse::run);
    }

    @Test
    void theUsbStackDecidesTheStallCode() {
        assertEquals(SimulatedUsb.kUSBHostReturnPipeStalled, SimulatedUsb.stallCode());
        SimulatedUsb.useLegacyUsbStack(true);
        assertEquals(SimulatedUsb.kIOUSBPipeStalled, SimulatedUsb.stallCode());
        SimulatedUsb.reset();
        assertEquals(SimulatedUsb.kUSBHostReturnPipeStalled, SimulatedUsb.stallCode());
    }

    @Test
    void faultsAndHeldOpensAreAcceptedForKnownDevices() {
        int device = SimulatedUsb.plugEcho64(0x1234, 0x5678, 0);
        SimulatedUsb.failCall("WritePipe", SimulatedUsb.kIOReturnNotResponding, 2);
        SimulatedUsb.failPipeProperties(1, SimulatedUsb.kIOReturnError);
        SimulatedUsb.splitInputReports(device, 8);
        SimulatedUsb.failTransfers(device, SimulatedUsb.kIOReturnError, 4, 1);
        SimulatedUsb.delayAbortCompletionsMicros(device, 200_000);
        SimulatedUsb.holdOpenElsewhere(device, 0, true);
        SimulatedUsb.holdDeviceOpenElsewhere(device, true);
        SimulatedUsb.seizeHidDeviceElsewhere(device, 0, true);
        SimulatedUsb.holdOutputMicros(device, 1000);
        assertFalse(SimulatedUsb.isHalted(device, 0, 0x02));
        SimulatedUsb.clearFaults();
        SimulatedUsb.setRecording(false);
        SimulatedUsb.setRecording(true);
        assertEquals(0, SimulatedUsb.countCalls("WritePipe", 0));
        assertArrayEquals(new String[0], SimulatedUsb.usbTrafficSince(0));
        assertArrayEquals(new String[0], SimulatedUsb.recordSince(0));
    }
}
