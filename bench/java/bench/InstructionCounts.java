package bench;

import static bench.JavaBenchmarks.PACKET_BYTES;
import static bench.JavaBenchmarks.STREAM_ENDPOINTS;
import static bench.JavaBenchmarks.packets;
import static bench.JavaBenchmarks.plugAndAttach;
import static bench.JavaBenchmarks.require;
import static bench.JavaBenchmarks.requireClean;

import baseline.BaselineIoPipe;
import example.StockDevice;
import io.NativeIoPipe;
import io.NativeIoPipeManager;
import io.Packet;
import java.util.List;
import java.util.function.BooleanSupplier;
import sim.SimulatedUsb;

/**
 * The calls whose instructions scripts/bench-instructions.sh counts under
 * callgrind, through the whole stack on the virtual clock with zero-latency
 * devices, and the baseline native beside them.
 *
 * <p>Each case warms up, then makes exactly its number of calls between
 * {@code beginCase()} and {@code endCase()}. Callgrind, told to zero its
 * counts on entering the one and to write them out on entering the other,
 * and to count only inside the natives, writes one file per case, in the
 * order of the lines this program prints:
 * {@code case<TAB>role<TAB>name<TAB>calls<TAB>packets per call}, where the
 * role is transaction, stream, enumeration or baseline (the baseline native
 * beside the case of the same name).
 *
 * <p>Without valgrind the marks do nothing; the run takes a few seconds and is
 * the benchmark's smoke run.
 */
public final class InstructionCounts {
    static {
        System.loadLibrary("BenchCaseMarks");
    }

    // The continuous read's ring holds 1000 packets and is refilled when it
    // runs dry: counts of whole turns make every case's share the same.
    private static final int RING_PACKETS = 1000;
    private static final int[] DEVICE_COUNTS = {1, 16, 128};

    private static native void beginCase();
    private static native void endCase();

    public static void main(String[] args) {
        SimulatedUsb.reset();
        SimulatedUsb.setRecording(false);
        transactions();
        for (int devices : DEVICE_COUNTS) {
            enumeration(devices);
        }
        requireClean();
    }

    private static void transactions() {
        NativeIoPipeManager manager = new NativeIoPipeManager();
        int[] devices = new int[2];
        NativeIoPipe echo = plugAndAttach(manager, () -> devices[0] = SimulatedUsb.plugEcho64(
                StockDevice.ECHO64.m_VendorId, StockDevice.ECHO64.m_ProductId, 0));
        NativeIoPipe stream = plugAndAttach(manager, () -> devices[1] = SimulatedUsb.plugDevice(
                StockDevice.STREAM.m_VendorId, StockDevice.STREAM.m_ProductId, 1, 64, STREAM_ENDPOINTS,
                "streamOnDemand", 0, PACKET_BYTES));
        BaselineIoPipe baseline = new BaselineIoPipe();
        Packet[] write1 = packets(1, 0x30);
        Packet[] read1 = packets(1, 0x30);
        Packet[] write8 = packets(8, 0x30);
        Packet[] read8 = packets(8, 0x30);
        Packet packet = new Packet(PACKET_BYTES);

        run("transaction", "writeReadPackets 1+1", 1, 2000, () -> echo.writeReadPackets(write1, read1, 0));
        run("baseline", "writeReadPackets 1+1", 1, 2000, () -> baseline.writeReadPackets(write1, read1, 0));
        run("transaction", "writeReadPackets 8+8", 8, 1000, () -> echo.writeReadPackets(write8, read8, 0));
        run("baseline", "writeReadPackets 8+8", 8, 1000, () -> baseline.writeReadPackets(write8, read8, 0));
        // New packet objects every call: none is the last one the bridge met.
        run("transaction", "writeReadPackets 1+1, new packets", 1, 2000,
            () -> echo.writeReadPackets(packets(1, 0x30), packets(1, 0x30), 0));
        run("baseline", "writeReadPackets 1+1, new packets", 1, 2000,
            () -> baseline.writeReadPackets(packets(1, 0x30), packets(1, 0x30), 0));
        require(stream.startContinuousRead(), "the stream did not start");
        run("stream", "continuousRead", 1, 10 * RING_PACKETS, () -> stream.continuousRead(packet));
        require(stream.stopContinuousRead(), "the stream did not stop");
        run("baseline", "continuousRead", 1, 10 * RING_PACKETS, () -> baseline.continuousRead(packet));
        echo.detach();
        stream.detach();
        unplug(manager, devices);
    }

    /** Enumerations that find the same devices as the one before. */
    private static void enumeration(int devices) {
        NativeIoPipeManager manager = new NativeIoPipeManager();
        int[] plugged = new int[devices];
        for (int i = 0; i < devices; ++i) {
            StockDevice row = i % 2 == 0 ? StockDevice.ECHO64 : StockDevice.SETREPORT8;
            plugged[i] = SimulatedUsb.plugEcho64(row.m_VendorId, row.m_ProductId, 0);
        }
        List<Integer> tokens = manager.getCandidateTokens();
        require(tokens.size() == devices, "not every device got a pipe");
        run("enumeration", "getCandidateTokens, " + devices + (devices == 1 ? " device" : " devices") + " unchanged",
                0, Math.max(10, 1600 / devices),
                () -> manager.getCandidateTokens().equals(tokens));
        unplug(manager, plugged);
    }

    private static void unplug(NativeIoPipeManager manager, int[] devices) {
        for (int device : devices) {
            SimulatedUsb.unplug(device);
        }
        require(manager.getCandidateTokens().isEmpty(), "unplugged devices kept their pipes");
    }

    /** Warms the call up with as many calls as it counts, then counts them between the marks. */
    private static void run(String role, String name, int packetsPerCall, int calls, BooleanSupplier call) {
        for (int i = 0; i < calls; ++i) {
            require(call.getAsBoolean(), name + ": a warm-up call failed");
        }
        boolean succeeded = true;
        beginCase();
        for (int i = 0; i < calls; ++i) {
            succeeded &= call.getAsBoolean();
        }
        endCase();
        require(succeeded, name + ": a counted call failed");
        System.out.printf("case\t%s\t%s\t%d\t%d%n", role, name, calls, packetsPerCall);
    }
}
