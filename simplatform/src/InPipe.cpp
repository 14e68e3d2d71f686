#include "InPipe.h"

#include <algorithm>
#include <cstring>

namespace simplatform {

std::optional<FinishedRead> InPipe::transfer(TransferFaults& faults)
{
    while (m_Request) {
        ReadRequest& request = *m_Request;
        if (faults.failCount > 0 && request.done >= faults.failAfter) {
            --faults.failCount;
            return finish(faults.failCode);
        }
        if (m_Queue.empty()) return std::nullopt;

        const std::vector<std::uint8_t>& report = m_Queue.front();
        std::size_t packet = std::min<std::size_t>(report.size() - m_FrontOffset, endpoint.maxPacketSize);
        if (faults.splitChunk > 0) packet = std::min<std::size_t>(packet, faults.splitChunk);
        bool isShort = packet < endpoint.maxPacketSize;

        // Faults cut the packet where the transfer is to end; the rest stays queued.
        std::optional<IOReturn> faultResult;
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
        if (delivered > 0) {
            std::memcpy(request.buffer + request.done, report.data() + m_FrontOffset, delivered);
        }
        request.done += static_cast<std::uint32_t>(delivered);
        m_FrontOffset += packet;  // an overrun packet is consumed whole
        if (m_FrontOffset >= report.size()) {
            m_Queue.pop_front();
            m_FrontOffset = 0;
        }

        if (overrun) return finish(kIOReturnOverrun);
        if (faultResult) return finish(*faultResult);
        if (isShort || request.done == request.size) return finish(kIOReturnSuccess);
    }
    return std::nullopt;
}

std::optional<FinishedRead> InPipe::finish(IOReturn result)
{
    FinishedRead finished{*m_Request, result};
    m_Request.reset();
    return finished;
}

std::optional<ReadRequest> InPipe::cancel()
{
    std::optional<ReadRequest> cancelled = m_Request;
    m_Request.reset();
    return cancelled;
}

bool InPipe::enqueue(std::vector<std::uint8_t> report)
{
    if (m_Queue.size() >= queueLimit) {
        ++dropped;
        return false;
    }
    m_Queue.push_back(std::move(report));
    return true;
}

void InPipe::clearQueue()
{
    m_Queue.clear();
    m_FrontOffset = 0;
}

}  // namespace simplatform
