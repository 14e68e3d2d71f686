package com.vexmoor.nativeiopipe;

import io.NativeLibrary;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Objects;
import java.util.Set;

/**
 * The supported devices present at the latest enumeration, shared by every {@link NativeIoPipes}
 * of the virtual machine, as the library is. Each plugged-in device gets an identity of its own
 * the first time an enumeration finds it, and keeps it while every enumeration after finds it
 * again; an enumeration that finds it gone ends it. Everything here is guarded by
 * {@link NativeLibrary#LOCK}.
 */
final class PresentDevices {
    /** One plugged-in device: what the library said of it at the latest enumeration. */
    static final class Entry {
        final long identity;
        final FoundInterfaces.Found found;
        /** The pipe of this application open on it, or null. */
        Pipe openPipe;

        Entry(long identity, FoundInterfaces.Found found) {
            this.identity = identity;
            this.found = found;
        }

        PipeException.Reason setUpFailure() {
            return found.token() != 0 ? null : Natives.reasonOf(found.setUpFailure());
        }
    }

    /** What a device said of itself at an enumeration, under its identity. */
    record Snapshot(long identity, int vendorId, int productId, String manufacturer, String product,
            String serialNumber, String location, int inputReportSize, int outputReportSize) {}

    /** What an enumeration changed, for the instances with listeners. */
    record Change(Snapshot device, boolean isAttached) {}

    private static final Map<Long, Entry> s_ByKey = new LinkedHashMap<>();
    private static final Set<NativeIoPipes> s_Listening = new HashSet<>();
    private static long s_LastIdentity;

    private PresentDevices() {}

    /** Enumerates now; tells every listening instance what changed since the enumeration before. */
    static List<Entry> enumerate() {
        assert Thread.holdsLock(NativeLibrary.LOCK);
        FoundInterfaces sink = new FoundInterfaces();
        Natives.enumerate(sink);
        Map<Long, Entry> before = new LinkedHashMap<>(s_ByKey);
        List<Change> changes = new ArrayList<>();
        s_ByKey.clear();
        for (FoundInterfaces.Found found : sink.list()) {
            Entry earlier = before.remove(found.key());
            Entry entry;
            if (earlier != null && isSameDevice(earlier.found, found)) {
                entry = new Entry(earlier.identity, found);
                entry.openPipe = earlier.openPipe;
            } else {
                if (earlier != null) before.put(found.key(), earlier);
                entry = new Entry(++s_LastIdentity, found);
                changes.add(new Change(snapshotOf(entry), true));
            }
            s_ByKey.put(found.key(), entry);
        }
        // Detached first: a device replugged between two enumerations goes before it comes back.
        List<Change> ordered = new ArrayList<>();
        for (Entry gone : before.values()) ordered.add(new Change(snapshotOf(gone), false));
        ordered.addAll(changes);
        for (NativeIoPipes instance : s_Listening) instance.queue(ordered);
        return new ArrayList<>(s_ByKey.values());
    }

    /** The entry of a device at the latest enumeration; null once it has gone. */
    static Entry find(long identity) {
        assert Thread.holdsLock(NativeLibrary.LOCK);
        for (Entry entry : s_ByKey.values()) {
            if (entry.identity == identity) return entry;
        }
        return null;
    }

    static void listen(NativeIoPipes instance) {
        s_Listening.add(instance);
    }

    static void stopListening(NativeIoPipes instance) {
        s_Listening.remove(instance);
    }

    static Snapshot snapshotOf(Entry entry) {
        FoundInterfaces.Found found = entry.found;
        String location = found.location() == null || found.location().isEmpty() ? null : found.location();
        return new Snapshot(entry.identity, found.vendorId(), found.productId(), found.manufacturer(),
                found.product(), found.serialNumber(), location, found.inputReportSize(),
                found.outputReportSize());
    }

    /**
     * Whether an interface found under the same key is still the device found before. The key
     * alone says so while the device stays plugged in; identifiers and port, which a device keeps,
     * guard against a key that the platform gave again to a device plugged in since.
     */
    private static boolean isSameDevice(FoundInterfaces.Found before, FoundInterfaces.Found now) {
        return before.vendorId() == now.vendorId() && before.productId() == now.productId()
                && Objects.equals(before.location(), now.location());
    }
}
