package bench;

import baseline.BaselineIoPipe;
import com.sun.jna.Library;
import com.sun.jna.Native;
import com.sun.jna.NativeLibrary;
import com.sun.jna.Structure;
import io.NativeIoPipe;
import io.Packet;
import java.io.File;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.function.BooleanSupplier;

/**
 * The ways a Java program reaches native code through JNA, timed beside the
 * bare JNI baseline and this library for the same work: one 64-byte report
 * written and one read back. The C function behind JNA (bench/peers/)
 * copies the write report into a device slot and the slot into the read
 * report, as the baseline native does for a 1+1 write-read.
 */
final class JnaPeers {
    private static final String LIBRARY = "BenchPeer";

    static {
        // It lies beside the baseline's library, on java.library.path, which JNA does not search.
        for (String directory : System.getProperty("java.library.path").split(File.pathSeparator)) {
            NativeLibrary.addSearchPath(LIBRARY, directory);
        }
    }

    /** Interface mapping: JNA copies each array into native memory and back around the call. */
    interface InterfaceMapping extends Library {
        void bench_copy_report(byte[] write, byte[] read);
    }

    /** Direct mapping: a native method of a class registered with the library. */
    static final class DirectMapping {
        static {
            Native.register(DirectMapping.class, LIBRARY);
        }

        static native void bench_copy_report(byte[] write, byte[] read);
    }

    /** A report in a Structure, the way HID wrappers over JNA commonly hand their buffers over. */
    public static final class Report extends Structure {
        public byte[] m_Data = new byte[JavaBenchmarks.PACKET_BYTES];

        @Override
        protected List<String> getFieldOrder() {
            return List.of("m_Data");
        }
    }

    /** The same function with Structure arguments: JNA writes each before the call and reads it after. */
    interface StructureMapping extends Library {
        void bench_copy_report(Report write, Report read);
    }

    private final InterfaceMapping m_Interface = Native.load(LIBRARY, InterfaceMapping.class);
    private final StructureMapping m_Structure = Native.load(LIBRARY, StructureMapping.class);

    /** A new Structure per report and call, filled from and emptied into the caller's arrays. */
    private void copyThroughStructures(byte[] write, byte[] read) {
        Report out = new Report();
        System.arraycopy(write, 0, out.m_Data, 0, write.length);
        Report in = new Report();
        m_Structure.bench_copy_report(out, in);
        System.arraycopy(in.m_Data, 0, read, 0, read.length);
    }

    /** Times a 1+1 write-read of one report through each, beside {@code pipe} (an echo). */
    static void compare(SideBySide sideBySide, String library, NativeIoPipe pipe) {
        JnaPeers peers = new JnaPeers();
        BaselineIoPipe baseline = new BaselineIoPipe();
        Packet[] write = JavaBenchmarks.packets(1, 0x44);
        Packet[] read = JavaBenchmarks.packets(1, 0);
        byte[] writeData = write[0].GetRawData();
        byte[] readData = read[0].GetRawData();
        List<SideBySide.Timed> calls = List.of(
                checked("bare JNI native (baseline)", () -> baseline.writeReadPackets(write, read, 0),
                        writeData, readData),
                checked(library, () -> pipe.writeReadPackets(write, read, 0), writeData, readData),
                checked("JNA direct mapping, byte[]", () -> {
                    DirectMapping.bench_copy_report(writeData, readData);
                    return true;
                }, writeData, readData),
                checked("JNA interface mapping, byte[]", () -> {
                    peers.m_Interface.bench_copy_report(writeData, readData);
                    return true;
                }, writeData, readData),
                checked("JNA, a new Structure per call", () -> {
                    peers.copyThroughStructures(writeData, readData);
                    return true;
                }, writeData, readData));

        System.out.printf(Locale.ROOT, "%nPeers: one %d-byte report written and one read back, ns per call, least and"
                + " median of %s%n", JavaBenchmarks.PACKET_BYTES, sideBySide.describe());
        System.out.printf("  %-48s %10s %10s %16s %16s%n", "call", "min", "median", "min/baseline",
                "median/baseline");
        SideBySide.Timed reference = sideBySide.time(calls).get(0);
        for (SideBySide.Timed timed : calls) {
            System.out.printf(Locale.ROOT, "  %-48s %10.0f %10.0f %16.2f %16.2f%n", timed.m_Name, timed.min(),
                    timed.median(), timed.min() / reference.min(), timed.median() / reference.median());
        }
    }

    /** The call, once it has shown that it brings the write report back. */
    private static SideBySide.Timed checked(String name, BooleanSupplier call, byte[] write, byte[] read) {
        Arrays.fill(read, (byte) 0);
        JavaBenchmarks.require(call.getAsBoolean() && Arrays.equals(write, read), name + ": the report did not come back");
        return new SideBySide.Timed(name, call);
    }
}
