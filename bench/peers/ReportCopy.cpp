// The native side of the JNA peers (bench/java/bench/JnaPeers.java): a plain
// C function that does for one report what the baseline native does for a
// 1+1 write-read, without JNI: the write packet into the device's slot, the
// slot into the read packet.
#include <cstring>

namespace {

const std::size_t g_reportSize = 64;

unsigned char g_slot[g_reportSize];

}  // namespace

extern "C" __attribute__((visibility("default"))) void bench_copy_report(const unsigned char* write,
                                                                          unsigned char* read)
{
    std::memcpy(g_slot, write, g_reportSize);
    std::memcpy(read, g_slot, g_reportSize);
}
