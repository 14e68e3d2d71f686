// Preloaded into every virtual machine that uses the emulation, after
// umockdev's preload library. GLib ignores SIGPIPE for the whole process the
// first time its socket class is used, as the testbed's ioctl sockets use it.
// Inside a running virtual machine that replaces the machine's own handler
// until the testbed puts it back, and with -Xcheck:jni the machine checks its
// handlers every few tens of milliseconds: a check in that window fails the
// run ("SIGPIPE handler modified!"). Here GLib does it before the machine
// starts; the machine then installs its handler over GLib's, and nothing
// replaces it later.
#include <gio/gio.h>

namespace {

// The class stays referenced for the life of the process, as GLib keeps it.
[[maybe_unused]] const bool g_socketClassReady = [] {
    g_type_class_ref(G_TYPE_SOCKET);
    return true;
}();

}  // namespace
