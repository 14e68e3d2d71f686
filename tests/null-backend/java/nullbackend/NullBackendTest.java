package nullbackend;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vexmoor.nativeiopipe.DeviceListener;
import com.vexmoor.nativeiopipe.NativeIoPipes;
import com.vexmoor.nativeiopipe.UsbDevice;
import io.NativeIoPipe;
import io.NativeIoPipeManager;
import io.NativeLibrary;
import io.Packet;
import java.io.File;
import java.util.List;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import ui.DialogHelper;

/** The library built over the null back end, loaded by the product's classes unchanged. */
class NullBackendTest {
    @Test
    void theLoadedLibraryIsTheNullVariant() {
        new NativeIoPipeManager();
        assertEquals(NativeLibrary.FROM_LIBRARY_PATH, NativeLibrary.loadedFrom());
        String path = System.getProperty("java.library.path");
        assertTrue(new File(path, System.mapLibraryName("NativeIoPipe")).isFile(), path);
        assertTrue(path.endsWith(File.separator + "null"), path);
    }

    @Test
    void enumeratesNothingTimeAfterTime() {
        NativeIoPipeManager manager = new NativeIoPipeManager();
        for (int round = 0; round < 3; round++)
            assertTrue(manager.getCandidateTokens().isEmpty());
    }

    @Test
    void aPipeObjectFindsNoPipeWhateverItIsAsked() {
        NativeIoPipe pipe = new NativeIoPipe();
        pipe.attach(1);
        assertFalse(pipe.isAttached());
        assertEquals(0, pipe.getInputPacketSize());
        assertEquals(0, pipe.getOutputPacketSize());
        Packet[] one = {new Packet(64)};
        assertFalse(pipe.writeReadPackets(one, one, 0));
        assertFalse(pipe.startContinuousRead());
        assertFalse(pipe.continuousRead(one[0]));
        assertFalse(pipe.stopContinuousRead());
        pipe.detach();
        new DialogHelper().bringProcessToFront();
    }

    @Test
    void theDeviceApiListsNothingHearsNothingAndCloses() throws InterruptedException {
        BlockingQueue<UsbDevice> heard = new LinkedBlockingQueue<>();
        DeviceListener listener = new DeviceListener() {
            @Override
            public void attached(UsbDevice device) {
                heard.add(device);
            }

            @Override
            public void detached(UsbDevice device) {
                heard.add(device);
            }
        };
        try (NativeIoPipes pipes = NativeIoPipes.open()) {
            assertEquals(List.of(), pipes.devices());
            pipes.addDeviceListener(listener);
            // Two of the event thread's enumerations.
            assertNull(heard.poll(600, TimeUnit.MILLISECONDS));
            pipes.removeDeviceListener(listener);
        }
    }
}
