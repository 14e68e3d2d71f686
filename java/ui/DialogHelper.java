package ui;

import io.NativeLibrary;

/** Desktop services for the application's dialogs. */
public class DialogHelper {
    static {
        NativeLibrary.load();
    }

    /** Makes the application's process the front process of the desktop. */
    public void bringProcessToFront() {
        synchronized (NativeLibrary.LOCK) {
            nativeBringProcessToFront();
        }
    }

    private native void nativeBringProcessToFront();
}
