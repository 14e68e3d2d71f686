package consumer;

import com.vexmoor.nativeiopipe.NativeIoPipes;
import com.vexmoor.nativeiopipe.UsbDevice;

/** Lists the supported devices plugged in, with the library's version. */
public final class App {
    public static void main(String[] args) {
        System.out.println("version " + NativeIoPipes.class.getPackage().getImplementationVersion());
        try (NativeIoPipes pipes = NativeIoPipes.open()) {
            for (UsbDevice device : pipes.devices()) System.out.println(device);
        }
        System.out.println("listed");
    }
}
