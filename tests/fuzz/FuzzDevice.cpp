// A device whose behaviour the input scripts, against the write-read
// transaction and the continuous read of the back end on the simulated
// platform. The device streams sequence-numbered reports; the input picks the
// report interval and the input endpoint's packet size, then a list of steps:
// exchanges, stream sessions, short, split and failing transfers, refused
// platform calls, late abort completions, unplugs, time passing.
//
// Checked after every step: no byte outside a caller's packet changes; the
// results agree with their packet counts; calls wait no longer than their time
// limits; every packet handed out is a whole report, later than the one
// before (as long as no fault has dropped bytes in the middle of a report).
// Checked at the end: the platform got everything back.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "osx/OsxRawIoPipeManager.h"
#include "common/SupportedUsbDevices.h"
#include "simplatform/Simulation.h"
#include "tests/fuzz/FuzzCheck.h"

using namespace std::chrono_literals;
using NVexmoorPointer::CSimpleRefPtr;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kGuard = 16;
constexpr std::uint8_t kGuardByte = 0xA5;
constexpr int kMaxSteps = 48;

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return position_ >= size_; }
    std::uint8_t byte() { return empty() ? 0 : data_[position_++]; }
    // A value in [0, bound).
    unsigned below(unsigned bound) { return bound == 0 ? 0 : byte() % bound; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// Packets with guard bytes on both sides.
class Packets {
public:
    Packets(std::size_t count, std::size_t size) : size_(size)
    {
        for (std::size_t p = 0; p < count; ++p)
            storage_.emplace_back(kGuard + size + kGuard, kGuardByte);
        for (Bytes& buffer : storage_) {
            std::memset(buffer.data() + kGuard, 0x5A, size);
            list_.push_back(buffer.data() + kGuard);
        }
    }
    const std::vector<unsigned char*>& list() const { return list_; }
    const unsigned char* at(std::size_t p) const { return list_[p]; }
    void checkGuards() const
    {
        for (const Bytes& buffer : storage_) {
            for (std::size_t i = 0; i < kGuard; ++i) {
                FUZZ_CHECK(buffer[i] == kGuardByte);
                FUZZ_CHECK(buffer[kGuard + size_ + i] == kGuardByte);
            }
        }
    }

private:
    std::size_t size_;
    std::vector<Bytes> storage_;
    std::vector<unsigned char*> list_;
};

// The stock stream's report of `size` bytes: the sequence number, then byte i
// holds number + i.
bool isStreamReport(const unsigned char* packet, std::size_t size, std::uint32_t* number)
{
    if (size < 4)
        return false;
    *number = sim::sequenceNumber(packet);
    for (std::size_t i = 4; i < size; ++i) {
        if (packet[i] != static_cast<std::uint8_t>(*number + i))
            return false;
    }
    return true;
}

class Run {
public:
    explicit Run(Input& input) : input_(input) {}

    void go()
    {
        const std::uint16_t sizes[] = {8, 16, 32, 64};
        inputSize_ = sizes[input_.below(4)];
        const sim::Duration interval = std::chrono::milliseconds(2 + input_.below(40));
        sim::DeviceModel model;
        model.name = "fuzzed";
        model.vendorId = static_cast<std::uint16_t>(g_SupportedUsbDevices[0].m_VendorId);
        model.productId = static_cast<std::uint16_t>(g_SupportedUsbDevices[0].m_ProductId);
        model.interfaces = {{0, {sim::interruptIn(1, inputSize_), sim::interruptOut(2, 64)}}};
        device_ = sim::plug(model, sim::stream(interval, inputSize_));

        manager_ = std::make_unique<COsxRawIoPipeManager>();
        enumerate();
        for (int step = 0; step < kMaxSteps && !input_.empty(); ++step)
            this->step();
        if (pipe_.Get() != nullptr && streaming_)
            pipe_->StopContinuousRead();
        pipe_ = CSimpleRefPtr<AIoPipe>();
        manager_.reset();
    }

private:
    void enumerate()
    {
        manager_->UpdateIoPipes();
        const std::vector<CSimpleRefPtr<AIoPipe>> pipes = manager_->GetIoPipes();
        FUZZ_CHECK(pipes.size() <= 1);
        if (!pipes.empty() && pipes.front().Get() != pipe_.Get()) {
            // A pipe made anew may start in the middle of a report left behind.
            aligned_ = aligned_ && pipe_.Get() == nullptr;
            FUZZ_CHECK(pipes.front()->GetInputReportSize() == inputSize_);
            FUZZ_CHECK(pipes.front()->GetOutputReportSize() == 64);
            if (pipe_.Get() != nullptr && streaming_)
                pipe_->StopContinuousRead();
            pipe_ = pipes.front();
            streaming_ = false;
        }
    }

    // Every packet handed out must be a whole report, later than the last.
    void checkPacket(const unsigned char* packet)
    {
        if (!aligned_)
            return;
        std::uint32_t number = 0;
        FUZZ_CHECK(isStreamReport(packet, inputSize_, &number));
        FUZZ_CHECK(!anyTaken_ || number > lastNumber_);
        lastNumber_ = number;
        anyTaken_ = true;
    }

    template <class Call>
    void timed(sim::Duration limit, Call call)
    {
        const sim::Time start = sim::now();
        call();
        FUZZ_CHECK(sim::now() - start <= limit);
    }

    void step()
    {
        const unsigned operation = input_.below(9);
        // Transfer faults are set on a plugged device only.
        if (operation >= 2 && operation <= 5 && !sim::isPlugged(device_))
            return;
        switch (operation) {
        case 0: exchange(); break;
        case 1: streamSession(); break;
        case 2: sim::endTransfersShort(device_, 1 + input_.below(80), 1 + input_.below(4)); break;
        case 3: sim::splitInputReports(device_, input_.below(3) * (1 + input_.below(24))); break;
        case 4: failTransfers(); break;
        case 5: sim::delayAbortCompletions(device_, std::chrono::milliseconds(input_.below(250))); break;
        case 6: refuseCall(); break;
        case 7: unplug(); break;
        default: sim::advance(std::chrono::milliseconds(input_.below(64))); break;
        }
    }

    void exchange()
    {
        if (pipe_.Get() == nullptr) {
            enumerate();
            return;
        }
        const std::size_t writes = input_.below(3);
        const std::size_t reads = input_.below(4);
        // Mostly short limits: the default one lets thousands of reports go by.
        const std::int32_t timeout =
            input_.below(8) == 0 ? 0 : static_cast<std::int32_t>(1 + input_.below(250));
        Packets write(writes, 64);
        Packets read(reads, inputSize_);
        std::int32_t count = -1;
        bool result = false;
        const sim::Duration limit =
            std::chrono::milliseconds(timeout != 0 ? timeout : AIoPipe::GetReadPacketTimeout(
                                                                   static_cast<std::int32_t>(reads))) +
            100ms;
        timed(limit, [&] {
            result = pipe_->WriteReadMultiplePackets(write.list(), read.list(), &count, timeout);
        });
        write.checkGuards();
        read.checkGuards();
        FUZZ_CHECK(count == (result ? static_cast<std::int32_t>(reads) : 0));
        if (streaming_)
            FUZZ_CHECK(!result || reads == 0);
        if (result) {
            for (std::size_t p = 0; p < reads; ++p)
                checkPacket(read.at(p));
        }
    }

    void streamSession()
    {
        if (pipe_.Get() == nullptr) {
            enumerate();
            return;
        }
        if (!streaming_) {
            timed(0ns, [&] { streaming_ = pipe_->StartContinuousRead(); });
            if (!streaming_)
                return;
        }
        const unsigned reads = 1 + input_.below(40);
        for (unsigned r = 0; r < reads; ++r) {
            Packets packet(1, inputSize_);
            bool got = false;
            timed(10ms, [&] { got = pipe_->ContinuousRead(packet.list()[0]); });
            packet.checkGuards();
            if (got)
                checkPacket(packet.at(0));
        }
        if (input_.below(2) == 0) {
            bool stopped = false;
            timed(100ms, [&] { stopped = pipe_->StopContinuousRead(); });
            FUZZ_CHECK(stopped);
            streaming_ = false;
            // The aborted read may have taken part of a report with it.
            aligned_ = false;
        }
    }

    void failTransfers()
    {
        const std::uint32_t after = input_.below(3) * input_.below(64);
        sim::failTransfers(device_, input_.below(2) ? kIOReturnError : kIOReturnNotResponding,
                           after, 1 + input_.below(3));
        if (after % inputSize_ != 0)
            aligned_ = false;
    }

    void refuseCall()
    {
        static const char* const operations[] = {"ReadPipeAsync", "WritePipe", "AbortPipe",
                                                 "CFRunLoopRunInMode", "CFRunLoopAddSource"};
        const char* operation = operations[input_.below(5)];
        sim::failCall(operation, static_cast<std::int32_t>(kIOReturnNoResources),
                      static_cast<int>(1 + input_.below(4)));
        // A refused request in the middle of a report leaves its rest behind.
        aligned_ = false;
    }

    void unplug()
    {
        if (input_.below(2) == 0)
            sim::unplug(device_);
        else
            sim::unplugAt(device_, sim::now() + std::chrono::milliseconds(input_.below(200)));
    }

    Input& input_;
    std::uint16_t inputSize_ = 64;
    sim::DeviceId device_ = 0;
    std::unique_ptr<COsxRawIoPipeManager> manager_;
    CSimpleRefPtr<AIoPipe> pipe_;
    bool streaming_ = false;
    bool aligned_ = true;
    bool anyTaken_ = false;
    std::uint32_t lastNumber_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    sim::reset();
    Input input(data, size);
    Run(input).go();
    const std::string accounting = sim::accountingReport();
    if (!accounting.empty())
        std::fprintf(stderr, "%s", accounting.c_str());
    FUZZ_CHECK(accounting.empty());
    return 0;
}
