package kerneljvm;

import static org.junit.jupiter.api.Assertions.assertEquals;

import gadget.KernelGadgets;
import java.io.File;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Disabled;
import org.junit.jupiter.api.Test;

/**
 * An application that exits with a pipe attached, in a virtual machine of
 * its own: usbhid must have the interface again afterwards, since the
 * kernel binds no driver by itself when a process that held it exits.
 */
class ExitTest extends KernelStackTest {
    @Test
    @Disabled("the Java classes do not give claimed interfaces back when the virtual machine exits yet")
    void exitWithAnAttachedPipeGivesTheInterfaceBackToUsbhid() throws Exception {
        int device = KernelGadgets.plugEcho64(VENDOR_A, PRODUCT_A, 0);
        List<String> command = new ArrayList<>();
        command.add(System.getProperty("java.home") + File.separator + "bin" + File.separator + "java");
        command.add("-Djava.library.path=" + System.getProperty("java.library.path"));
        command.add("-cp");
        command.add(System.getProperty("kerneljvm.applicationClassPath"));
        command.add(ExitingApplication.class.getName());
        Process application = new ProcessBuilder(command).inheritIO().start();
        assertEquals(true, application.waitFor(LIMIT_MILLIS, TimeUnit.MILLISECONDS));
        assertEquals(0, application.exitValue(), "the application found no pipe");
        assertEquals("usbhid", KernelGadgets.kernelDriver(device, 0));
    }
}
