// The Linux back end beside the least a program must do with libusb for the
// same transactions, on echo devices emulated over umockdev, on the real
// clock. Three ways of one write-read of N packets of 64 bytes:
//
//   back end   CLibusbIoPipe::WriteReadMultiplePackets, through the manager;
//   async      libusb's asynchronous calls in the back end's order: the IN
//              transfer for all N reports armed first, each OUT transfer
//              submitted and its completion awaited in turn, then the IN's,
//              events handled on the calling thread;
//   sync       libusb_interrupt_transfer for each OUT report, then one for
//              all N IN reports.
//
// The raw ways use one device, the back end another, so that the three run
// in turn, round by round, under the same load. Per call: wall time, CPU of
// the calling thread and of the process (with umockdev's worker thread,
// which answers the usbfs ioctls), and the calling thread's context switches.
//
//   libusb_side_by_side [--smoke]
//   libusb_side_by_side --marked WAY PACKETS CALLS
//
// --marked makes CALLS calls of one way only (backend, async or sync),
// between two marker system calls that scripts/bench-syscalls.sh finds in
// strace's log. The process must run with umockdev's preload library.
#include <libusb.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/IoPipeManager.h"
#include "common/IoPipeManagerFactory.h"
#include "common/SupportedUsbDevices.h"
#include "devices/Behaviours.h"
#include "devices/StockDevices.h"
#include "tests/linux/usbfs/EmulatedBus.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;
using Pipe = NVexmoorPointer::CSimpleRefPtr<AIoPipe>;

constexpr int kReportBytes = 64;
constexpr unsigned char kIn = 0x81;
constexpr unsigned char kOut = 0x02;
constexpr unsigned kTimeoutMillis = 2000;

void require(bool condition, const std::string& what)
{
    if (!condition)
        throw std::runtime_error(what);
}

// Interface 0 of the first emulated device of the device table's first row,
// claimed through a libusb context of its own.
class RawDevice {
public:
    RawDevice()
    {
        require(libusb_init(&context_) == 0, "libusb_init failed");
        handle_ = libusb_open_device_with_vid_pid(context_, g_SupportedUsbDevices[0].m_VendorId,
                                                  g_SupportedUsbDevices[0].m_ProductId);
        require(handle_ != nullptr, "the raw device cannot be opened");
        libusb_set_auto_detach_kernel_driver(handle_, 1);
        require(libusb_claim_interface(handle_, 0) == 0, "the raw device's interface cannot be claimed");
        in_ = libusb_alloc_transfer(0);
        out_ = libusb_alloc_transfer(0);
        require(in_ != nullptr && out_ != nullptr, "no transfers");
    }
    ~RawDevice()
    {
        libusb_free_transfer(in_);
        libusb_free_transfer(out_);
        libusb_release_interface(handle_, 0);
        libusb_close(handle_);
        libusb_exit(context_);
    }
    RawDevice(const RawDevice&) = delete;
    RawDevice& operator=(const RawDevice&) = delete;

    bool asyncWriteRead(const std::vector<unsigned char>& write, std::vector<unsigned char>& read)
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMillis);
        int inDone = 0;
        libusb_fill_interrupt_transfer(in_, handle_, kIn, read.data(), static_cast<int>(read.size()), markDone,
                                       &inDone, 0);
        if (libusb_submit_transfer(in_) != 0)
            return false;
        bool succeeded = true;
        for (std::size_t offset = 0; succeeded && offset < write.size(); offset += kReportBytes) {
            int outDone = 0;
            libusb_fill_interrupt_transfer(out_, handle_, kOut, const_cast<unsigned char*>(write.data() + offset),
                                           kReportBytes, markDone, &outDone, 0);
            succeeded = libusb_submit_transfer(out_) == 0 && handleEventsUntil(&outDone, deadline) &&
                        out_->status == LIBUSB_TRANSFER_COMPLETED && out_->actual_length == kReportBytes;
        }
        if (!succeeded || !handleEventsUntil(&inDone, deadline)) {
            libusb_cancel_transfer(in_);
            handleEventsUntil(&inDone, Clock::time_point::max());
            return false;
        }
        return in_->status == LIBUSB_TRANSFER_COMPLETED && in_->actual_length == static_cast<int>(read.size());
    }

    bool syncWriteRead(const std::vector<unsigned char>& write, std::vector<unsigned char>& read)
    {
        for (std::size_t offset = 0; offset < write.size(); offset += kReportBytes) {
            int sent = 0;
            if (libusb_interrupt_transfer(handle_, kOut, const_cast<unsigned char*>(write.data() + offset),
                                          kReportBytes, &sent, kTimeoutMillis) != 0 ||
                sent != kReportBytes)
                return false;
        }
        int received = 0;
        return libusb_interrupt_transfer(handle_, kIn, read.data(), static_cast<int>(read.size()), &received,
                                         kTimeoutMillis) == 0 &&
               received == static_cast<int>(read.size());
    }

private:
    static void LIBUSB_CALL markDone(libusb_transfer* transfer) { *static_cast<int*>(transfer->user_data) = 1; }

    bool handleEventsUntil(int* done, Clock::time_point deadline)
    {
        while (*done == 0) {
            if (Clock::now() >= deadline)
                return false;
            timeval wait{0, 100000};
            libusb_handle_events_timeout_completed(context_, &wait, done);
        }
        return true;
    }

    libusb_context* context_ = nullptr;
    libusb_device_handle* handle_ = nullptr;
    libusb_transfer* in_ = nullptr;
    libusb_transfer* out_ = nullptr;
};

// The back end's one pipe, of the device plugged after the raw one was claimed.
class BackEndDevice {
public:
    BackEndDevice() : manager_(CreatePlatformIoPipeManager())
    {
        require(manager_ != nullptr, "no manager");
        manager_->UpdateIoPipes();
        const std::vector<Pipe> pipes = manager_->GetIoPipes();
        require(pipes.size() == 1, "the back end found " + std::to_string(pipes.size()) + " pipes, not one");
        pipe_ = pipes[0];
    }

    bool writeRead(const std::vector<unsigned char*>& write, const std::vector<unsigned char*>& read)
    {
        std::int32_t received = 0;
        return pipe_->WriteReadMultiplePackets(write, read, &received, 0) &&
               received == static_cast<std::int32_t>(read.size());
    }

private:
    std::unique_ptr<AIoPipeManager> manager_;
    Pipe pipe_;
};

// The reports of one size of call: contiguous for the raw ways, and the
// back end's packet lists over reports of its own. Every call checks the echo.
struct Buffers {
    explicit Buffers(int packets)
        : rawWrite(packets * kReportBytes), rawRead(rawWrite.size()), pipeWrite(rawWrite.size()),
          pipeRead(rawWrite.size())
    {
        for (std::size_t i = 0; i < rawWrite.size(); ++i)
            rawWrite[i] = pipeWrite[i] = static_cast<unsigned char>(i * 7 + 1);
        for (int i = 0; i < packets; ++i) {
            pipeWriteList.push_back(pipeWrite.data() + i * kReportBytes);
            pipeReadList.push_back(pipeRead.data() + i * kReportBytes);
        }
    }

    std::vector<unsigned char> rawWrite, rawRead, pipeWrite, pipeRead;
    std::vector<unsigned char*> pipeWriteList, pipeReadList;
};

// One way's calls of one size, and what was measured of them.
struct Way {
    Way(std::string name_, int packets_, std::function<bool()> call_)
        : name(std::move(name_)), packets(packets_), call(std::move(call_))
    {
    }

    std::string name;
    int packets;
    std::function<bool()> call;
    std::vector<double> roundNanosPerCall;
    long long calls = 0;
    double threadCpuNanos = 0;
    double processCpuNanos = 0;
    long long voluntarySwitches = 0;
    long long involuntarySwitches = 0;
};

double cpuNanos(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

rusage threadUsage()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage;
}

// Calls until the time is up; answers the calls made.
long long callFor(Way& way, std::chrono::nanoseconds length)
{
    long long calls = 0;
    const Clock::time_point end = Clock::now() + length;
    do {
        require(way.call(), way.name + " " + std::to_string(way.packets) + "+" + std::to_string(way.packets) +
                                ": a call failed");
        ++calls;
    } while (Clock::now() < end);
    return calls;
}

void measure(Way& way, std::chrono::nanoseconds length)
{
    const double thread = cpuNanos(CLOCK_THREAD_CPUTIME_ID);
    const double process = cpuNanos(CLOCK_PROCESS_CPUTIME_ID);
    const rusage before = threadUsage();
    const Clock::time_point start = Clock::now();
    const long long calls = callFor(way, length);
    const double elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    const rusage after = threadUsage();
    way.roundNanosPerCall.push_back(elapsed / static_cast<double>(calls));
    way.calls += calls;
    way.threadCpuNanos += cpuNanos(CLOCK_THREAD_CPUTIME_ID) - thread;
    way.processCpuNanos += cpuNanos(CLOCK_PROCESS_CPUTIME_ID) - process;
    way.voluntarySwitches += after.ru_nvcsw - before.ru_nvcsw;
    way.involuntarySwitches += after.ru_nivcsw - before.ru_nivcsw;
}

void report(const std::vector<Way>& ways, int rounds, std::chrono::milliseconds round)
{
    std::printf("Write-read on a device that echoes at once: %d rounds of about %lld ms per way, in turn;"
                " per call, the median (least) of the rounds, then totals over all rounds\n\n",
                rounds, static_cast<long long>(round.count()));
    std::printf("| call | way | time | thread CPU | process CPU | voluntary switches | involuntary |\n"
                "|---|---|--:|--:|--:|--:|--:|\n");
    for (const Way& way : ways) {
        std::vector<double> sorted = way.roundNanosPerCall;
        std::sort(sorted.begin(), sorted.end());
        const double calls = static_cast<double>(way.calls);
        std::printf("| %d+%d | %s | %.1f us (%.1f) | %.1f us | %.1f us | %.2f | %.2f |\n", way.packets, way.packets,
                    way.name.c_str(), sorted[sorted.size() / 2] / 1e3, sorted.front() / 1e3,
                    way.threadCpuNanos / calls / 1e3, way.processCpuNanos / calls / 1e3,
                    static_cast<double>(way.voluntarySwitches) / calls,
                    static_cast<double>(way.involuntarySwitches) / calls);
    }
}

// A system call strace shows with its text, that does nothing: a write to no file.
void mark(const char* text)
{
    if (write(-1, text, std::strlen(text)) != -1)
        throw std::logic_error("a write to file -1 succeeded");
}

int run(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const bool smoke = arguments.size() == 1 && arguments[0] == "--smoke";
    const bool marked = arguments.size() == 4 && arguments[0] == "--marked";
    if (!arguments.empty() && !smoke && !marked) {
        std::fprintf(stderr, "usage: libusb_side_by_side [--smoke | --marked WAY PACKETS CALLS]\n");
        return 2;
    }

    usbfs::EmulatedBus& bus = usbfs::EmulatedBus::instance();
    bus.reset();
    const devices::Description echoDevice = devices::echo64Model(
        static_cast<std::uint16_t>(g_SupportedUsbDevices[0].m_VendorId),
        static_cast<std::uint16_t>(g_SupportedUsbDevices[0].m_ProductId));
    bus.plug(echoDevice, devices::echo(devices::Duration::zero()));
    RawDevice raw;
    bus.plug(echoDevice, devices::echo(devices::Duration::zero()));
    BackEndDevice backEnd;

    std::vector<std::unique_ptr<Buffers>> sizes;
    std::vector<Way> ways;
    for (int packets : {1, 8}) {
        Buffers* buffers = sizes.emplace_back(new Buffers(packets)).get();
        ways.emplace_back("back end", packets, [&backEnd, buffers] {
                            return backEnd.writeRead(buffers->pipeWriteList, buffers->pipeReadList) &&
                                   buffers->pipeWrite == buffers->pipeRead;
                        });
        ways.emplace_back("async libusb", packets, [&raw, buffers] {
                            return raw.asyncWriteRead(buffers->rawWrite, buffers->rawRead) &&
                                   buffers->rawWrite == buffers->rawRead;
                        });
        ways.emplace_back("sync libusb", packets, [&raw, buffers] {
                            return raw.syncWriteRead(buffers->rawWrite, buffers->rawRead) &&
                                   buffers->rawWrite == buffers->rawRead;
                        });
    }

    if (marked) {
        const std::string name = arguments[1] == "backend" ? "back end" : arguments[1] + " libusb";
        const int packets = std::stoi(arguments[2]);
        const long long calls = std::stoll(arguments[3]);
        auto way = std::find_if(ways.begin(), ways.end(),
                                [&](const Way& w) { return w.name == name && w.packets == packets; });
        require(way != ways.end(), "no way " + arguments[1] + " for " + arguments[2] + " packets");
        for (int i = 0; i < 100; ++i)
            require(way->call(), "a warm-up call failed");
        mark("nativeiopipe-bench-begin");
        for (long long i = 0; i < calls; ++i)
            require(way->call(), "a call failed");
        mark("nativeiopipe-bench-end");
        return 0;
    }

    const int rounds = smoke ? 1 : 9;
    const std::chrono::milliseconds round(smoke ? 10 : 300);
    for (Way& way : ways)
        callFor(way, smoke ? std::chrono::milliseconds(10) : std::chrono::milliseconds(1000));
    for (int r = 0; r < rounds; ++r) {
        for (Way& way : ways)
            measure(way, round);
    }
    report(ways, rounds, round);
    return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv)
{
    try {
        return bench::run(argc, argv);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "libusb_side_by_side: %s\n", failure.what());
        return 1;
    }
}
