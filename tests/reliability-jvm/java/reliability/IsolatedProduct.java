package reliability;

import java.lang.ref.WeakReference;
import java.lang.reflect.InvocationTargetException;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import sim.SimulatedUsb;

/**
 * The product's Java classes, loaded through a class loader of their own and
 * called by reflection: once nothing refers to the loader any more, the
 * virtual machine unloads the library, which runs JNI_OnUnload. A library
 * belongs to one class loader at a time, so a virtual machine that uses this
 * loads the product in no other way.
 */
final class IsolatedProduct implements AutoCloseable {
    /** Collections to wait for an unload, as OpenJDK 17 needs two or three. */
    static final int ROUNDS_TO_UNLOAD = 200;

    private final URLClassLoader m_Loader;
    private int m_RoundsWaited;

    IsolatedProduct() throws Exception {
        URL jar = Path.of(System.getProperty("reliability.productJar")).toUri().toURL();
        m_Loader = new URLClassLoader(new URL[] {jar}, ClassLoader.getPlatformClassLoader());
    }

    /**
     * The product with the library loaded, once the library of an earlier
     * loader is unloaded: a library still loaded elsewhere cannot be loaded
     * here, so each round tries a loader of its own after a collection. The
     * rounds it took are in {@link #roundsWaited}.
     */
    static IsolatedProduct loadedOnceUnloaded() throws Exception {
        for (int round = 0; round < ROUNDS_TO_UNLOAD; ++round) {
            IsolatedProduct product = new IsolatedProduct();
            try {
                Class.forName("io.NativeLibrary", true, product.m_Loader);
                product.m_RoundsWaited = round;
                return product;
            } catch (UnsatisfiedLinkError | ExceptionInInitializerError stillLoaded) {
                product.close();
            }
            System.gc();
            Thread.yield();
        }
        throw new AssertionError("the library of an earlier class loader was never unloaded");
    }

    int roundsWaited() {
        return m_RoundsWaited;
    }

    WeakReference<ClassLoader> loader() {
        return new WeakReference<>(m_Loader);
    }

    Object make(String className) throws Exception {
        return m_Loader.loadClass(className).getConstructor().newInstance();
    }

    Object packet(byte[] data) throws Exception {
        return m_Loader.loadClass("io.Packet").getConstructor(byte[].class).newInstance((Object) data);
    }

    /** A call of a public method; what the method throws is thrown as it is. */
    static Object call(Object target, String method, Object... arguments) throws Exception {
        for (var candidate : target.getClass().getMethods()) {
            if (candidate.getName().equals(method) && candidate.getParameterCount() == arguments.length) {
                try {
                    return candidate.invoke(target, arguments);
                } catch (InvocationTargetException thrown) {
                    if (thrown.getCause() instanceof Exception exception) {
                        throw exception;
                    }
                    throw (Error) thrown.getCause();
                }
            }
        }
        throw new NoSuchMethodException(method);
    }

    @SuppressWarnings("unchecked")
    List<Integer> candidates(Object manager) throws Exception {
        return (List<Integer>) call(manager, "getCandidateTokens");
    }

    Object attached(int token) throws Exception {
        Object pipe = make("io.NativeIoPipe");
        call(pipe, "attach", token);
        return pipe;
    }

    static int tokenOf(Object pipe) throws Exception {
        return (Integer) call(pipe, "getToken");
    }

    static int inputSizeOf(Object pipe) throws Exception {
        return (Integer) call(pipe, "getInputPacketSize");
    }

    static void detach(Object pipe) throws Exception {
        call(pipe, "detach");
    }

    /** One packet out, one back; the bytes that came back, null if the write-read answered false. */
    byte[] exchange(Object pipe, byte[] out) throws Exception {
        Object in = packet(new byte[inputSizeOf(pipe)]);
        Object[] write = {packet(out)};
        Object[] read = {in};
        if (!(Boolean) call(pipe, "writeReadPackets", write, read, 0)) {
            return null;
        }
        return (byte[]) call(in, "GetRawData");
    }

    /**
     * A session on a pristine platform with a SET_REPORT device and a
     * streaming device: enumerate, attach both, an exchange on the first, the
     * stream started on the second, and left so for the unload; its problems.
     */
    List<String> sessionLeftOn() throws Exception {
        List<String> problems = new ArrayList<>();
        SimulatedUsb.reset();
        SimulatedUsb.plugSetReport8(RealLibraryTest.VENDOR_A, RealLibraryTest.PRODUCT_A, 1000);
        SimulatedUsb.plugStream(RealLibraryTest.VENDOR_B, RealLibraryTest.PRODUCT_B, 1000);
        Object manager = make("io.NativeIoPipeManager");
        List<Integer> tokens = candidates(manager);
        if (tokens.size() != 2) {
            problems.add("the load found " + tokens.size() + " pipes");
        }
        for (int token : tokens) {
            Object pipe = attached(token);
            if (inputSizeOf(pipe) == 16) {
                byte[] out = {7, 8, 9, 10, 11, 12, 13, 14};
                if (!Arrays.equals(Arrays.copyOf(out, 16), exchange(pipe, out))) {
                    problems.add("the SET_REPORT pipe did not echo");
                }
            } else if (!(Boolean) call(pipe, "startContinuousRead")) {
                problems.add("the stream did not start");
            }
        }
        return problems;
    }

    @Override
    public void close() throws Exception {
        m_Loader.close();
    }
}
