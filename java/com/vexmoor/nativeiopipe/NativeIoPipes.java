package com.vexmoor.nativeiopipe;

import io.NativeLibrary;
import java.time.Duration;
import java.util.ArrayList;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

/**
 * The entry point: finds the supported USB devices, tells of devices plugged in and unplugged,
 * and closes what it opened.
 *
 * <pre>{@code
 * try (NativeIoPipes pipes = NativeIoPipes.open()) {
 *     for (UsbDevice device : pipes.devices()) {
 *         try (Pipe pipe = device.open()) {
 *             byte[][] replies = pipe.writeRead(new byte[][] {new byte[device.outputReportSize()]},
 *                     1, Duration.ofMillis(500));
 *         }
 *     }
 * }
 * }</pre>
 *
 * <p>Every method may be called from any thread. Several instances may be open at once; they
 * share the library, and a {@link UsbDevice} of one equals that of another for the same device.
 */
public final class NativeIoPipes implements AutoCloseable {
    /** How often the event thread enumerates while a listener is registered. */
    static final Duration EVENT_POLL = Duration.ofMillis(250);

    // Instances open, guarded by NativeLibrary.LOCK: the last to close gives back what the
    // library holds for no one.
    private static int s_NumOpen;

    private final List<DeviceListener> m_Listeners = new CopyOnWriteArrayList<>();
    private final BlockingQueue<PresentDevices.Change> m_Changes = new LinkedBlockingQueue<>();
    // Guarded by NativeLibrary.LOCK.
    private final Set<Pipe> m_Pipes = new LinkedHashSet<>();
    private boolean m_IsClosed;
    // Written holding m_Listeners; read by the event thread to see whether it is still the one.
    private volatile Thread m_EventThread;

    private NativeIoPipes() {}

    /**
     * Loads the library, if no one has yet, and opens an instance.
     *
     * @return an instance, open until {@link #close()}
     * @throws UnsatisfiedLinkError when the library cannot be loaded; its message says why
     */
    public static NativeIoPipes open() {
        NativeIoPipes instance = new NativeIoPipes();
        synchronized (NativeLibrary.LOCK) {
            ++s_NumOpen;
        }
        return instance;
    }

    /**
     * Enumerates the supported devices plugged in now: one per matching USB interface, also those
     * that cannot be opened (their {@link UsbDevice#open()} says why).
     *
     * @return the devices, in the library's order
     * @throws IllegalStateException once this instance is closed
     */
    public List<UsbDevice> devices() {
        synchronized (NativeLibrary.LOCK) {
            checkOpen();
            List<UsbDevice> devices = new ArrayList<>();
            for (PresentDevices.Entry entry : PresentDevices.enumerate()) {
                devices.add(new UsbDevice(this, PresentDevices.snapshotOf(entry)));
            }
            return devices;
        }
    }

    /**
     * Registers a listener for devices plugged in and unplugged from now on. While any listener
     * is registered, a daemon thread of the library's enumerates every 250 ms and calls the
     * listeners, one call at a time; changes that {@link #devices()} or {@link UsbDevice#open()}
     * see first reach them too. A listener that throws is reported to the thread's uncaught
     * exception handler and stays registered.
     *
     * @param listener the listener; registering it twice makes it hear everything twice
     * @throws IllegalStateException once this instance is closed
     */
    public void addDeviceListener(DeviceListener listener) {
        if (listener == null) throw new NullPointerException("listener");
        synchronized (m_Listeners) {
            synchronized (NativeLibrary.LOCK) {
                checkOpen();
                if (m_Listeners.isEmpty()) {
                    // What is plugged in now is where the changes start from.
                    PresentDevices.enumerate();
                    m_Changes.clear();
                    PresentDevices.listen(this);
                }
            }
            m_Listeners.add(listener);
            if (m_EventThread == null) {
                m_EventThread = new Thread(this::deliverEvents, "NativeIoPipes events");
                m_EventThread.setDaemon(true);
                m_EventThread.start();
            }
        }
    }

    /**
     * Removes a listener (once, if it was registered twice); with the last one the event thread
     * ends.
     *
     * @param listener the listener
     */
    public void removeDeviceListener(DeviceListener listener) {
        Thread ending = null;
        synchronized (m_Listeners) {
            if (!m_Listeners.remove(listener) || !m_Listeners.isEmpty()) return;
            ending = stopEvents();
        }
        awaitEnd(ending);
    }

    /**
     * Closes every pipe this instance opened, stops the events and, when no other instance is
     * open, gives back every interface the library holds for no one (on Linux to the kernel's
     * drivers). Calling it again does nothing.
     */
    @Override
    public void close() {
        Thread ending;
        synchronized (m_Listeners) {
            m_Listeners.clear();
            ending = stopEvents();
        }
        awaitEnd(ending);
        synchronized (NativeLibrary.LOCK) {
            if (m_IsClosed) return;
            for (Pipe pipe : new ArrayList<>(m_Pipes)) pipe.close();
            m_IsClosed = true;
            if (--s_NumOpen == 0) Natives.releaseIdlePipes();
        }
    }

    boolean isClosed() {
        return m_IsClosed;
    }

    void opened(Pipe pipe) {
        m_Pipes.add(pipe);
    }

    void closed(Pipe pipe) {
        m_Pipes.remove(pipe);
    }

    /** What an enumeration changed; called holding NativeLibrary.LOCK while listening. */
    void queue(List<PresentDevices.Change> changes) {
        m_Changes.addAll(changes);
    }

    private void checkOpen() {
        if (m_IsClosed) throw new IllegalStateException("this NativeIoPipes is closed");
    }

    /** Stops listening; answers the event thread to wait for, if any. Holds m_Listeners. */
    private Thread stopEvents() {
        Thread ending = m_EventThread;
        m_EventThread = null;
        synchronized (NativeLibrary.LOCK) {
            PresentDevices.stopListening(this);
        }
        m_Changes.clear();
        if (ending != null) ending.interrupt();
        return ending;
    }

    /** Waits for the event thread to end, unless a listener of it is the caller. */
    private static void awaitEnd(Thread ending) {
        if (ending == null || ending == Thread.currentThread()) return;
        boolean isInterrupted = false;
        while (ending.isAlive()) {
            try {
                ending.join();
            } catch (InterruptedException e) {
                isInterrupted = true;
            }
        }
        if (isInterrupted) Thread.currentThread().interrupt();
    }

    private boolean isEventThread() {
        return m_EventThread == Thread.currentThread();
    }

    private void deliverEvents() {
        try {
            while (isEventThread()) {
                synchronized (NativeLibrary.LOCK) {
                    if (!isEventThread()) return;
                    PresentDevices.enumerate();
                }
                final long until = System.nanoTime() + EVENT_POLL.toNanos();
                for (long left = EVENT_POLL.toNanos(); left > 0; left = until - System.nanoTime()) {
                    PresentDevices.Change change = m_Changes.poll(left, TimeUnit.NANOSECONDS);
                    if (change == null) break;
                    deliver(change);
                }
            }
        } catch (InterruptedException e) {
            // Stopped.
        }
    }

    private void deliver(PresentDevices.Change change) {
        UsbDevice device = new UsbDevice(this, change.device());
        for (DeviceListener listener : m_Listeners) {
            if (!isEventThread()) return;
            try {
                if (change.isAttached()) {
                    listener.attached(device);
                } else {
                    listener.detached(device);
                }
            } catch (RuntimeException | Error e) {
                Thread.UncaughtExceptionHandler handler = Thread.currentThread().getUncaughtExceptionHandler();
                handler.uncaughtException(Thread.currentThread(), e);
            }
        }
    }
}
