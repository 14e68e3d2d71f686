/*
 * Moves input reports from an interface's IN pipe into the queues of the clients that have its HID
 * device open. A pump arms a read into one shared buffer; when it ends, finished() copies the
 * bytes to each client and arms the next. A full queue stops this until HidDevice::takeReports
 * empties it and pumps again.
 */
#include "HidDriver.h"

#include <algorithm>

#include "HidObjects.h"
#include "Platform.h"

namespace simplatform {

// A declared size of 0 still gets a one-byte buffer, so a read has somewhere to write.
HidDriver::HidDriver(std::uint8_t interfaceNumber, std::size_t maxInputReportSize)
    : m_InterfaceNumber(interfaceNumber), m_Buffer(std::max<std::size_t>(maxInputReportSize, 1))
{
}

void HidDriver::opened(Platform& platform, SimDevice& device, HidDevice& client)
{
    // Opening twice adds the client once; a duplicate would get every report twice.
    if (std::find(m_Clients.begin(), m_Clients.end(), &client) == m_Clients.end()) m_Clients.push_back(&client);
    pump(platform, device);
}

void HidDriver::closed(Platform&, SimDevice& device, HidDevice& client)
{
    m_Clients.erase(std::remove(m_Clients.begin(), m_Clients.end(), &client), m_Clients.end());
    if (seizedBy == &client) seizedBy = nullptr;
    client.discardReports();
    // Other clients still need the read, so only the last close cancels it.
    if (InPipe* pipe = inPipe(device); pipe != nullptr && m_Clients.empty()) pipe->cancel();
}

InPipe* HidDriver::inPipe(SimDevice& device) const
{
    DeviceInterface* interface = device.interface(m_InterfaceNumber);
    return interface == nullptr || interface->inPipes.empty() ? nullptr : &interface->inPipes.front();
}

// One full queue holds back reading for all clients.
bool HidDriver::everyClientHasRoom(std::size_t limit) const
{
    return std::all_of(m_Clients.begin(), m_Clients.end(),
                       [limit](const HidDevice* client) { return client->queuedReports.size() < limit; });
}

bool HidDriver::someClientWaits() const
{
    return std::any_of(m_Clients.begin(), m_Clients.end(),
                       [](const HidDevice* client) { return client->queuedReports.empty(); });
}

void HidDriver::arm(InPipe& pipe)
{
    ReadRequest request;
    request.buffer = m_Buffer.data();
    request.size = static_cast<std::uint32_t>(m_Buffer.size());
    request.driver = this;
    pipe.arm(request);
}

void HidDriver::pump(Platform&, SimDevice& device)
{
    InPipe* pipe = inPipe(device);
    if (pipe == nullptr) return;
    // With nobody listening, input already buffered is thrown away.
    if (m_Clients.empty()) {
        pipe->buffer.clear();
        return;
    }
    if (!pipe->busy() && everyClientHasRoom(pipe->buffer.limit())) arm(*pipe);
    device.pump(*pipe);
    // The device is asked for input only when a read is pending, nothing is buffered and some
    // client's queue is empty.
    if (pipe->busy() && pipe->buffer.empty() && someClientWaits()) {
        device.behaviour().inputWanted(device, m_InterfaceNumber);
    }
}

void HidDriver::finished(Platform& platform, SimDevice& device, const FinishedRead& read)
{
    // A short read is a whole report to the driver; a failed one delivers the
    // error and no report, and the driver clears the stall itself.
    const IOReturn result = read.result == kIOReturnUnderrun ? kIOReturnSuccess : read.result;
    std::vector<std::uint8_t> report;
    // If 8 bytes of a 64-byte buffer were filled, the report is 8 bytes long.
    if (result == kIOReturnSuccess) report.assign(m_Buffer.begin(), m_Buffer.begin() + read.request.done);
    for (HidDevice* client : m_Clients) client->queueReport(platform, result, report);
    InPipe* pipe = inPipe(device);
    if (pipe != nullptr && !pipe->busy() && everyClientHasRoom(pipe->buffer.limit())) arm(*pipe);
}

}  // namespace simplatform
