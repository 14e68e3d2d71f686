package example;

import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

/** The example application's command line. */
final class Options {
    /** The most packets a transaction may have. */
    static final int MAX_PACKETS = 1000;

    static final String USAGE = String.join("\n",
            "usage: run-example.sh [options]",
            "",
            "Plugs simulated USB devices, lists their pipes, runs a write-read",
            "transaction on each, streams from the streaming device, unplugs a device",
            "and detaches everything.",
            "",
            "options:",
            "  --linux                  the Linux back end (libusb) on devices emulated over",
            "                           umockdev, in place of the simulated Mac OS X platform",
            "  --kernel                 the Linux back end on the real Linux kernel, in a QEMU guest,",
            "                           over USB gadget devices (their control pipe has 64 bytes)",
            "  --real-devices           the Linux back end on the supported devices plugged into",
            "                           this machine (see the README for the udev rule); lists their",
            "                           pipes and runs one write-read on each",
            "  --device NAME[,NAME...]  the devices to plug, in order (default: "
                    + String.join(",", StockDevice.names()) + ")",
            "                           echo64      interrupt IN and OUT of 64 bytes, echoes after 1 ms",
            "                           setreport8  output as SET_REPORT (control pipe of 8 bytes),",
            "                                       16-byte input, echoes after 1 ms",
            "                           stream      64-byte reports counted at 1000 per second",
            "  --seconds S              how long to stream, in seconds (default 3; at most 3600)",
            "  --packets N              packets per write-read transaction (default 4; 1 to " + MAX_PACKETS + ")",
            "  --virtual-clock          run on simulated time: instant, and exact to the nanosecond",
            "                           (the simulated devices only)",
            "  --help                   this text",
            "");

    /** Which back end the example runs on, over which devices. */
    enum Platform { SIMULATED, LINUX_EMULATED, LINUX_KERNEL, LINUX_REAL }

    final Platform m_Platform;
    final List<StockDevice> m_Devices;
    final double m_StreamSeconds;
    final int m_PacketCount;
    final boolean m_VirtualClock;
    final boolean m_Help;

    private Options(Platform platform, List<StockDevice> devices, double streamSeconds, int packetCount,
            boolean virtualClock, boolean help) {
        m_Platform = platform;
        m_Devices = devices;
        m_StreamSeconds = streamSeconds;
        m_PacketCount = packetCount;
        m_VirtualClock = virtualClock;
        m_Help = help;
    }

    /** The bus the example's devices are on. */
    DeviceBus bus() {
        switch (m_Platform) {
            case LINUX_EMULATED:
                return new EmulatedDeviceBus();
            case LINUX_KERNEL:
                return new KernelDeviceBus();
            case LINUX_REAL:
                return new RealDeviceBus();
            default:
                return new SimulatedDeviceBus(m_VirtualClock);
        }
    }

    /** A command line that cannot be run; the message says why. */
    static final class UsageException extends Exception {
        private static final long serialVersionUID = 1L;

        UsageException(String message) {
            super(message);
        }
    }

    static Options parse(String[] args) throws UsageException {
        Platform platform = Platform.SIMULATED;
        List<StockDevice> devices = List.of(StockDevice.values());
        double seconds = 3;
        int packets = 4;
        boolean virtualClock = false;
        for (int i = 0; i < args.length; ++i) {
            String option = args[i];
            String value = null;
            int equals = option.indexOf('=');
            if (option.startsWith("--") && equals > 0) {
                value = option.substring(equals + 1);
                option = option.substring(0, equals);
            }
            switch (option) {
                case "--help":
                case "-h":
                    refuseValue(option, value);
                    return new Options(platform, devices, seconds, packets, virtualClock, true);
                case "--linux":
                    refuseValue(option, value);
                    if (platform == Platform.SIMULATED) {
                        platform = Platform.LINUX_EMULATED;
                    }
                    break;
                case "--kernel":
                    refuseValue(option, value);
                    if (platform != Platform.LINUX_REAL) {
                        platform = Platform.LINUX_KERNEL;
                    }
                    break;
                case "--real-devices":
                    refuseValue(option, value);
                    platform = Platform.LINUX_REAL;
                    break;
                case "--virtual-clock":
                    refuseValue(option, value);
                    virtualClock = true;
                    break;
                case "--device":
                    devices = parseDevices(value != null ? value : valueAfter(args, i++, option));
                    break;
                case "--seconds":
                    seconds = parseSeconds(value != null ? value : valueAfter(args, i++, option));
                    break;
                case "--packets":
                    packets = parsePackets(value != null ? value : valueAfter(args, i++, option));
                    break;
                default:
                    throw new UsageException("unknown option '" + args[i] + "'");
            }
        }
        if (virtualClock && platform != Platform.SIMULATED) {
            throw new UsageException("--virtual-clock is for the simulated devices only");
        }
        return new Options(platform, devices, seconds, packets, virtualClock, false);
    }

    private static void refuseValue(String option, String value) throws UsageException {
        if (value != null) {
            throw new UsageException(option + " takes no value");
        }
    }

    private static String valueAfter(String[] args, int index, String option) throws UsageException {
        if (index + 1 >= args.length || args[index + 1].startsWith("--")) {
            throw new UsageException(option + " needs a value");
        }
        return args[index + 1];
    }

    private static List<StockDevice> parseDevices(String value) throws UsageException {
        List<StockDevice> devices = new ArrayList<>();
        for (String name : value.split(",", -1)) {
            StockDevice device = StockDevice.named(name.trim().toLowerCase(Locale.ROOT));
            if (device == null) {
                throw new UsageException("unknown device '" + name + "' (known: "
                        + String.join(", ", StockDevice.names()) + ")");
            }
            if (devices.contains(device)) {
                throw new UsageException("device '" + name + "' is named twice");
            }
            devices.add(device);
        }
        return List.copyOf(devices);
    }

    private static double parseSeconds(String value) throws UsageException {
        double seconds;
        try {
            seconds = Double.parseDouble(value);
        } catch (NumberFormatException e) {
            throw new UsageException("--seconds needs a number, not '" + value + "'");
        }
        if (!(seconds > 0 && seconds <= 3600)) {
            throw new UsageException("--seconds must be more than 0 and at most 3600, not " + value);
        }
        return seconds;
    }

    private static int parsePackets(String value) throws UsageException {
        int packets;
        try {
            packets = Integer.parseInt(value);
        } catch (NumberFormatException e) {
            throw new UsageException("--packets needs a whole number, not '" + value + "'");
        }
        if (packets < 1 || packets > MAX_PACKETS) {
            throw new UsageException("--packets must be from 1 to " + MAX_PACKETS + ", not " + value);
        }
        return packets;
    }
}
