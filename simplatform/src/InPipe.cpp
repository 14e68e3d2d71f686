/*
 * Moves queued input into the oldest outstanding read, one packet at a time, until the read ends
 * or the input runs out. transfer reports at most one finished read per call and leaves later
 * reads queued. finish takes the ended read off the queue and settles its code, while cancel
 * removes reads without touching the input buffer.
 */
#include "InPipe.h"

#include <algorithm>
#include <cstring>

namespace simplatform {

std::optional<FinishedRead> InPipe::transfer(TransferFaults& faults)
{
    while (!m_Requests.empty()) {
        ReadRequest& request = m_Requests.front();
        // Ends a read that has already reached the limit, even with no input queued; a failAfter
        // of 0 fails it before any byte. It also keeps the subtraction for failAfter below from
        // wrapping.
        if (faults.failCount > 0 && request.done >= faults.failAfter) {
            --faults.failCount;
            return finish(faults.failCode, faults);
        }
        if (buffer.empty()) return std::nullopt;

        std::size_t packet = std::min<std::size_t>(buffer.unsentSize(), endpoint.maxPacketSize);
        if (faults.splitChunk > 0) packet = std::min<std::size_t>(packet, faults.splitChunk);
        bool isShort = packet < endpoint.maxPacketSize;

        // Faults cut the packet where the transfer is to end; the rest stays queued.
        std::optional<IOReturn> faultResult;
        // With failAfter 100, 64 bytes done and a 64-byte packet, 36 bytes go through and 28 stay
        // queued. Failing takes precedence over ending short.
        if (faults.failCount > 0 && request.done + packet >= faults.failAfter) {
            packet = faults.failAfter - request.done;
            faultResult = faults.failCode;
            --faults.failCount;
        } else if (faults.shortCount > 0 && request.done + packet >= faults.shortAfter) {
            packet = faults.shortAfter - request.done;
            faultResult = kIOReturnSuccess;
            --faults.shortCount;
        }

        const std::size_t room = request.size - request.done;
        const bool overrun = packet > room;
        const std::size_t delivered = overrun ? room : packet;
        if (delivered > 0) std::memcpy(request.buffer + request.done, buffer.unsent(), delivered);
        request.done += static_cast<std::uint32_t>(delivered);
        buffer.sent(packet);  // an overrun packet is consumed whole

        if (overrun) return finish(kIOReturnOverrun, faults);
        if (faultResult) return finish(*faultResult, faults);
        if (isShort || request.done == request.size) return finish(kIOReturnSuccess, faults);
    }
    return std::nullopt;
}

std::optional<FinishedRead> InPipe::finish(IOReturn result, const TransferFaults& faults)
{
    FinishedRead finished{m_Requests.front(), result};
    m_Requests.pop_front();
    // Only a success can turn into an underrun; other codes stay as they are.
    const bool endedShort = finished.request.done < finished.request.size;
    if (result == kIOReturnSuccess && endedShort && faults.shortAsUnderrun) finished.result = kIOReturnUnderrun;
    return finished;
}

std::vector<ReadRequest> InPipe::cancel(const UserClient* owner)
{
    std::vector<ReadRequest> cancelled;
    for (auto request = m_Requests.begin(); request != m_Requests.end();) {
        if (owner != nullptr && request->owner != owner) {
            ++request;
            continue;
        }
        cancelled.push_back(*request);
        request = m_Requests.erase(request);
    }
    return cancelled;
}

}  // namespace simplatform
