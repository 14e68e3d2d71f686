// One IN endpoint of a simulated device: the device's input buffer and the
// host's queue of outstanding reads, joined by the rules of USB transfers.
// Reads are served in the order they were issued.
//
// A report travels as packets of the endpoint's maximum packet size (the last
// one shorter). A read of S bytes ends when S bytes have arrived or at a
// packet shorter than the maximum; a packet longer than the room left is an
// overrun: the bytes that fit are delivered, the rest of the packet is lost,
// and nothing is written past the read's buffer.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "RunLoop.h"
#include "devices/InputBuffer.h"
#include "simplatform/DeviceModel.h"
#include "simplatform/Time.h"

namespace simplatform {

// Faults on the device's IN transfers.
struct TransferFaults {
    std::uint32_t splitChunk = 0;  // reports travel as short packets of this size
    std::uint32_t shortAfter = 0;  // the next transfers end with success after this many bytes
    int shortCount = 0;
    bool shortAsUnderrun = false;  // a read that ends short reports kIOReturnUnderrun
    IOReturn failCode = kIOReturnSuccess;  // the next transfers end with this code...
    std::uint32_t failAfter = 0;           // ...after this many bytes
    int failCount = 0;
    sim::Duration abortDelay{0};
};

struct ReadRequest {
    std::uint8_t* buffer = nullptr;
    std::uint32_t size = 0;
    std::uint32_t done = 0;
    IOAsyncCallback1 callback = nullptr;
    void* refcon = nullptr;
    UserClient* owner = nullptr;
    RunLoopSource* source = nullptr;

    Completion completion(IOReturn result) const { return {callback, refcon, result, done}; }
};

struct FinishedRead {
    ReadRequest request;
    IOReturn result;
};

class InPipe {
public:
    InPipe(std::uint8_t pipeRef, const sim::Endpoint& endpoint, std::size_t bufferLimit)
        : pipeRef(pipeRef), endpoint(endpoint), buffer(bufferLimit)
    {
    }

    bool busy() const { return !m_Requests.empty(); }
    // The outstanding reads, the one being filled first.
    const std::deque<ReadRequest>& requests() const { return m_Requests; }
    void arm(const ReadRequest& request) { m_Requests.push_back(request); }
    // Moves queued input into the first outstanding read; that read, if it ended.
    std::optional<FinishedRead> transfer(TransferFaults& faults);
    // Ends the outstanding reads of `owner` (of anyone: null), each with the
    // bytes it has, in the order they were issued.
    std::vector<ReadRequest> cancel(const UserClient* owner = nullptr);

    const std::uint8_t pipeRef;
    const sim::Endpoint endpoint;
    // The reports the device holds for this endpoint while no read takes them.
    devices::InputBuffer buffer;

private:
    std::optional<FinishedRead> finish(IOReturn result, const TransferFaults& faults);

    std::deque<ReadRequest> m_Requests;
};

}  // namespace simplatform
