// Streaming devices whose behaviour the input scripts, against the
// write-read transaction and the continuous read of the back end on the
// simulated platform. The input picks one or two devices (output over
// interrupt OUT or as SET_REPORT, packet sizes, report interval), then up to
// 64 steps: exchanges, stream sessions, short, split and failing transfers,
// refused platform calls, late abort completions, unplugs, enumerations,
// time passing.
//
// Each device streams numbered reports, so its input is one known byte
// stream. Checked after every step, whatever the faults before it: no byte
// outside a caller's packet changes and no output packet either; the results
// agree with their packet counts; a call that fails writes nothing into the
// caller's packets; calls wait no longer than their time limits; every packet
// handed out is a piece of its device's stream, later than every piece
// before; the packets of one transaction follow one another, and so do those
// of one stream session unless the device dropped input. Checked at the end:
// the platform got everything back.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/SupportedUsbDevices.h"
#include "osx/OsxRawIoPipeManager.h"
#include "simplatform/Simulation.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/support/Packets.h"

using namespace std::chrono_literals;
using NVexmoorPointer::CSimpleRefPtr;
using testsupport::Bytes;
using testsupport::Packets;

namespace {

constexpr int kMaxSteps = 64;
constexpr std::uint8_t kUnwritten = 0x5A;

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

// Byte `index` of the stream's report `number`: the number, 32-bit
// little-endian, then number + index.
std::uint8_t reportByte(std::uint32_t number, std::size_t index)
{
    return static_cast<std::uint8_t>(index < 4 ? number >> (8 * index) : number + index);
}

// Where in the device's byte stream (reports of `size` bytes, one after the
// other) a packet of `size` bytes can lie: every offset it matches at.
std::vector<std::uint64_t> streamPositions(const unsigned char* packet, std::size_t size)
{
    std::vector<std::uint64_t> positions;
    for (std::size_t offset = 0; offset < size; ++offset) {
        // Byte j of the packet is byte offset + j of report n, or, from
        // j = size - offset on, byte j - (size - offset) of report n + 1.
        const std::size_t split = size - offset;
        std::uint32_t number = 0;
        if (offset == 0) {
            for (std::size_t i = 0; i < 4; ++i)
                number |= static_cast<std::uint32_t>(packet[i]) << (8 * i);
        } else if (offset >= 4) {
            for (std::size_t i = 0; i < 4; ++i)
                number |= static_cast<std::uint32_t>(packet[split + i]) << (8 * i);
            --number;
        } else {
            // Bytes offset..3 of n lead the packet, bytes 0..offset-1 of n + 1 end it.
            std::uint32_t next = 0;
            for (std::size_t i = 0; i < offset; ++i)
                next |= static_cast<std::uint32_t>(packet[split + i]) << (8 * i);
            const std::uint32_t lowMask = (std::uint32_t{1} << (8 * offset)) - 1;
            number = (next - 1) & lowMask;
            for (std::size_t i = offset; i < 4; ++i)
                number |= static_cast<std::uint32_t>(packet[i - offset]) << (8 * i);
        }
        bool matches = true;
        for (std::size_t j = 0; j < size && matches; ++j) {
            matches = j < split ? packet[j] == reportByte(number, offset + j)
                                : packet[j] == reportByte(number + 1, j - split);
        }
        if (matches)
            positions.push_back(std::uint64_t{number} * size + offset);
    }
    return positions;
}

// One simulated device and the pipe on it.
struct Device {
    sim::DeviceId id = 0;
    int inputSize = 0;
    int outputSize = 0;
    CSimpleRefPtr<AIoPipe> pipe;
    bool streaming = false;
    // The stream position after the last packet handed out.
    std::optional<std::uint64_t> passed;
    // Where the next packet of this stream session must lie, while no input was dropped.
    std::optional<std::uint64_t> sessionNext;
    std::size_t droppedAtSessionNext = 0;
};

class Run {
public:
    explicit Run(Input& input) : input_(input) {}

    void go()
    {
        const unsigned count = 1 + input_.below(2);
        for (unsigned d = 0; d < count; ++d)
            plugDevice(d);
        manager_ = std::make_unique<COsxRawIoPipeManager>();
        enumerate();
        for (int step = 0; step < kMaxSteps && !input_.empty(); ++step)
            this->step();
        for (Device& device : devices_) {
            if (device.pipe.Get() != nullptr && device.streaming)
                device.pipe->StopContinuousRead();
            device.pipe = CSimpleRefPtr<AIoPipe>();
        }
        manager_.reset();
    }

private:
    // A model of the device table's row `d`: output over interrupt OUT, or as
    // SET_REPORT when it has no OUT endpoint; no two devices share both sizes.
    void plugDevice(unsigned d)
    {
        static const std::uint16_t sizes[] = {8, 16, 32, 64};
        const bool setReport = input_.below(2) == 1;
        const std::uint16_t endpointSize = sizes[input_.below(4)];
        const std::uint16_t controlSize = setReport ? sizes[input_.below(4)] : 64;
        Device device;
        device.outputSize = setReport ? controlSize : 64;
        // An 8-byte control pipe with a 64-byte input endpoint carries 16-byte reports.
        device.inputSize = setReport && controlSize == 8 && endpointSize == 64 ? 16 : endpointSize;
        for (const Device& other : devices_) {
            if (other.inputSize == device.inputSize && other.outputSize == device.outputSize)
                return;
        }
        sim::DeviceModel model;
        model.name = "fuzzed";
        model.vendorId = static_cast<std::uint16_t>(g_SupportedUsbDevices[d].m_VendorId);
        model.productId = static_cast<std::uint16_t>(g_SupportedUsbDevices[d].m_ProductId);
        model.controlMaxPacketSize = controlSize;
        model.interfaces = {{0, {sim::interruptIn(1, endpointSize)}}};
        if (!setReport)
            model.interfaces[0].endpoints.push_back(sim::interruptOut(2, 64));
        const sim::Duration interval = std::chrono::milliseconds(2 + input_.below(40));
        device.id = sim::plug(model, sim::stream(interval, static_cast<std::size_t>(device.inputSize)));
        devices_.push_back(std::move(device));
    }

    Device& device() { return devices_[input_.below(static_cast<unsigned>(devices_.size()))]; }

    // Every pipe offered belongs to the plugged device of its sizes; one made
    // anew ends what was known of the last one.
    void enumerate()
    {
        manager_->UpdateIoPipes();
        const std::vector<CSimpleRefPtr<AIoPipe>> pipes = manager_->GetIoPipes();
        FUZZ_CHECK(pipes.size() <= devices_.size());
        for (const CSimpleRefPtr<AIoPipe>& pipe : pipes) {
            Device* owner = nullptr;
            for (Device& device : devices_) {
                if (device.inputSize == pipe->GetInputReportSize() &&
                    device.outputSize == pipe->GetOutputReportSize())
                    owner = &device;
            }
            FUZZ_CHECK(owner != nullptr && sim::isPlugged(owner->id));
            if (owner->pipe.Get() == pipe.Get())
                continue;
            if (owner->pipe.Get() != nullptr && owner->streaming)
                owner->pipe->StopContinuousRead();
            owner->pipe = pipe;
            owner->streaming = false;
            owner->sessionNext.reset();
        }
    }

    static std::size_t dropped(const Device& device)
    {
        return sim::isPlugged(device.id) ? sim::droppedInputReports(device.id) : 0;
    }

    // A packet handed out must be a piece of the device's stream later than
    // every one before, at `required` when that is known.
    std::uint64_t checkPiece(Device& device, const unsigned char* packet, std::optional<std::uint64_t> required)
    {
        const std::vector<std::uint64_t> positions =
            streamPositions(packet, static_cast<std::size_t>(device.inputSize));
        FUZZ_CHECK(!positions.empty());
        std::optional<std::uint64_t> chosen;
        for (std::uint64_t position : positions) {
            const bool later = !device.passed || position >= *device.passed;
            if (later && (!required || position == *required) && !chosen)
                chosen = position;
        }
        FUZZ_CHECK(chosen.has_value());
        device.passed = *chosen + static_cast<std::uint64_t>(device.inputSize);
        return *device.passed;
    }

    static bool unwritten(const Packets& packets)
    {
        for (std::size_t p = 0; p < packets.count(); ++p) {
            const Bytes contents = packets.contents(p);
            for (std::uint8_t byte : contents) {
                if (byte != kUnwritten)
                    return false;
            }
        }
        return true;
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
        const unsigned operation = input_.below(10);
        Device& target = device();
        // Transfer faults are set on a plugged device only.
        if (operation >= 2 && operation <= 5 && !sim::isPlugged(target.id))
            return;
        switch (operation) {
        case 0: exchange(target); break;
        case 1: streamSession(target); break;
        case 2: sim::endTransfersShort(target.id, 1 + input_.below(80), 1 + input_.below(4)); break;
        case 3: sim::splitInputReports(target.id, input_.below(3) * (1 + input_.below(24))); break;
        case 4: failTransfers(target); break;
        case 5: sim::delayAbortCompletions(target.id, std::chrono::milliseconds(input_.below(250))); break;
        case 6: refuseCall(); break;
        case 7: unplug(target); break;
        case 8: enumerate(); break;
        default: sim::advance(std::chrono::milliseconds(input_.below(64))); break;
        }
    }

    void exchange(Device& device)
    {
        if (device.pipe.Get() == nullptr)
            return;
        const std::size_t writes = input_.below(3);
        const std::size_t reads = input_.below(4);
        // Mostly short limits: the default one lets thousands of reports go by.
        const std::int32_t timeout =
            input_.below(8) == 0 ? 0 : static_cast<std::int32_t>(1 + input_.below(250));
        const std::vector<Bytes> outputs =
            testsupport::reports(writes, static_cast<std::size_t>(device.outputSize), 0x11);
        Packets write(outputs);
        Packets read(reads, static_cast<std::size_t>(device.inputSize), kUnwritten);
        std::int32_t count = -1;
        bool result = false;
        const std::int32_t limitMillis =
            timeout != 0 ? timeout : AIoPipe::GetReadPacketTimeout(static_cast<std::int32_t>(reads));
        timed(std::chrono::milliseconds(limitMillis) + 100ms, [&] {
            result = device.pipe->WriteReadMultiplePackets(write.list(), read.list(), &count, timeout);
        });
        FUZZ_CHECK(write.guardsIntact() && read.guardsIntact());
        FUZZ_CHECK(write.all() == outputs);
        FUZZ_CHECK(count == (result ? static_cast<std::int32_t>(reads) : 0));
        // The stream owns the read state while it is on.
        FUZZ_CHECK(!device.streaming || !result || reads == 0);
        if (!result) {
            FUZZ_CHECK(unwritten(read));
            return;
        }
        std::optional<std::uint64_t> next;
        for (std::size_t p = 0; p < reads; ++p)
            next = checkPiece(device, read.data(p), next);
    }

    void streamSession(Device& device)
    {
        if (device.pipe.Get() == nullptr)
            return;
        if (!device.streaming) {
            timed(0ns, [&] { device.streaming = device.pipe->StartContinuousRead(); });
            if (!device.streaming)
                return;
            device.sessionNext.reset();
        }
        const unsigned reads = 1 + input_.below(40);
        for (unsigned r = 0; r < reads; ++r) {
            Packets packet(1, static_cast<std::size_t>(device.inputSize), kUnwritten);
            bool got = false;
            timed(10ms, [&] { got = device.pipe->ContinuousRead(packet.data(0)); });
            FUZZ_CHECK(packet.guardsIntact());
            if (!got) {
                FUZZ_CHECK(unwritten(packet));
                continue;
            }
            const std::size_t droppedNow = dropped(device);
            const bool nothingDropped = device.sessionNext && droppedNow == device.droppedAtSessionNext;
            device.sessionNext =
                checkPiece(device, packet.data(0), nothingDropped ? device.sessionNext : std::nullopt);
            device.droppedAtSessionNext = droppedNow;
        }
        if (input_.below(2) == 0) {
            bool stopped = false;
            timed(100ms, [&] { stopped = device.pipe->StopContinuousRead(); });
            FUZZ_CHECK(stopped);
            device.streaming = false;
        }
    }

    void failTransfers(Device& device)
    {
        const std::uint32_t after = input_.below(3) * input_.below(64);
        sim::failTransfers(device.id, input_.below(2) ? kIOReturnError : kIOReturnNotResponding, after,
                           1 + input_.below(3));
    }

    void refuseCall()
    {
        static const char* const operations[] = {"ReadPipeAsync", "WritePipe", "DeviceRequest", "AbortPipe",
                                                 "CFRunLoopRunInMode", "CFRunLoopAddSource"};
        const char* operation = operations[input_.below(6)];
        sim::failCall(operation, static_cast<std::int32_t>(kIOReturnNoResources),
                      static_cast<int>(1 + input_.below(4)));
    }

    void unplug(Device& device)
    {
        if (input_.below(2) == 0)
            sim::unplug(device.id);
        else
            sim::unplugAt(device.id, sim::now() + std::chrono::milliseconds(input_.below(200)));
    }

    Input& input_;
    std::vector<Device> devices_;
    std::unique_ptr<COsxRawIoPipeManager> manager_;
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
