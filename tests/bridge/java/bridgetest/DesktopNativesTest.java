package bridgetest;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;

import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import ui.DialogHelper;
import ui.MainControl;

class DesktopNativesTest extends BridgeTestBase {
    @Test
    void bringingToFrontGoesThroughTheManager() {
        new DialogHelper().bringProcessToFront();
        assertEquals(List.of("BringToFront"), events());
    }

    @ParameterizedTest
    @CsvSource(value = {"NULL, false", "'', true", "Main Window, true", "http://localhost/, false"},
               nullValues = "NULL")
    void windowSearchAndBrowserLaunchAnswerFalse(String text, boolean flag) {
        assertFalse(MainControl.doesWindowWithPartialTitleExist(text, flag));
        assertFalse(MainControl.launchBrowserWithUrl(text, flag));
    }

    static byte[] bytes(int... values) {
        byte[] result = new byte[values.length];
        for (int index = 0; index < values.length; ++index)
            result[index] = (byte) values[index];
        return result;
    }

    @Test
    void javaStringsArriveInModifiedUtf8() {
        assertArrayEquals(bytes(), FakeBackend.stringBytes(null));
        assertArrayEquals(bytes(), FakeBackend.stringBytes(""));
        assertArrayEquals(bytes('a', 'b'), FakeBackend.stringBytes("ab"));
        assertArrayEquals(bytes(0xC3, 0xA9), FakeBackend.stringBytes("\u00e9"));
        assertArrayEquals(bytes('x', 0xC0, 0x80, 'y'), FakeBackend.stringBytes("x\u0000y"));
        assertArrayEquals(bytes(0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80),
                          FakeBackend.stringBytes(new String(Character.toChars(0x1F600))));
    }
}
