package ui;

import io.NativeLibrary;

/** Desktop services for the main window. Neither is available on this platform. */
public final class MainControl {
    static {
        NativeLibrary.load();
    }

    private MainControl() {}

    /** Always false: no window search is offered. */
    public static boolean doesWindowWithPartialTitleExist(String title, boolean bringToFrontIfFound) {
        synchronized (NativeLibrary.LOCK) {
            return nativeDoesWindowWithPartialTitleExist(title, bringToFrontIfFound);
        }
    }

    /** Always false: no browser is launched. */
    public static boolean launchBrowserWithUrl(String url, boolean attemptToUseExistingBrowser) {
        synchronized (NativeLibrary.LOCK) {
            return nativeLaunchBrowserWithUrl(url, attemptToUseExistingBrowser);
        }
    }

    private static native boolean nativeDoesWindowWithPartialTitleExist(String title,
                                                                        boolean bringToFrontIfFound);
    private static native boolean nativeLaunchBrowserWithUrl(String url,
                                                             boolean attemptToUseExistingBrowser);
}
