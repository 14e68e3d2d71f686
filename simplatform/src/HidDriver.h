// The HID driver of one HID-class interface, as the platform's: it holds the
// interface, so no client can open it, and stands between it and the
// clients of its HID device. While a client has the HID device open, the
// driver keeps a read on the interface's input endpoint, as long as every
// open client has room in its queue; each report it reads goes to every open
// client's queue. Input that arrives while no client has the device open is
// taken by the system and gone. The driver clears its own stalls.
#pragma once

#include <cstdint>
#include <vector>

#include "InPipe.h"

namespace simplatform {

class HidDevice;
class Platform;
class SimDevice;

class HidDriver {
public:
    HidDriver(std::uint8_t interfaceNumber, std::size_t maxInputReportSize);

    void opened(Platform& platform, SimDevice& device, HidDevice& client);
    // Ends the driver's read once no client is left.
    void closed(Platform& platform, SimDevice& device, HidDevice& client);
    bool isOpen() const { return !m_Clients.empty(); }
    // A client of ours seized the device; every other open is refused.
    const HidDevice* seizedBy = nullptr;
    // Another process has seized it.
    bool seizedElsewhere = false;

    // Reads while a client has room, and lets the device know when a client waits.
    void pump(Platform& platform, SimDevice& device);
    // The driver's read ended: the report goes to every client.
    void finished(Platform& platform, SimDevice& device, const FinishedRead& read);

private:
    InPipe* inPipe(SimDevice& device) const;
    bool everyClientHasRoom(std::size_t limit) const;
    bool someClientWaits() const;
    void arm(InPipe& pipe);

    const std::uint8_t m_InterfaceNumber;
    std::vector<std::uint8_t> m_Buffer;
    std::vector<HidDevice*> m_Clients;
};

}  // namespace simplatform
