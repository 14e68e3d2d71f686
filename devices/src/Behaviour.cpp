#include "devices/Behaviour.h"

namespace devices {
namespace {

constexpr std::uint8_t kOutputReportType = 2;

}  // namespace

bool isSetReport(const ControlSetup& setup)
{
    constexpr std::uint8_t kClassToInterface = 0x21;
    constexpr std::uint8_t kSetReport = 9;
    return setup.bmRequestType == kClassToInterface && setup.bRequest == kSetReport;
}

std::uint8_t OutputReport::reportType() const
{
    return route == Route::SetReport ? static_cast<std::uint8_t>(setup.wValue >> 8) : kOutputReportType;
}

std::uint8_t OutputReport::reportId() const
{
    return route == Route::SetReport ? static_cast<std::uint8_t>(setup.wValue & 0xFF) : 0;
}

Context::~Context() = default;

Behaviour::~Behaviour() = default;

void Behaviour::plugged(Context&) {}

Handshake Behaviour::output(Context&, const OutputReport&)
{
    return Handshake::Ack;
}

void Behaviour::inputWanted(Context&, std::uint8_t) {}

ControlReply Behaviour::control(Context& device, const ControlSetup& setup, const Bytes& data)
{
    if (!isSetReport(setup) || setup.wIndex > 0xFF ||
        device.description().interface(static_cast<std::uint8_t>(setup.wIndex)) == nullptr) {
        return {Handshake::Stall, {}};
    }
    OutputReport report;
    report.route = OutputRoute::SetReport;
    report.interfaceNumber = static_cast<std::uint8_t>(setup.wIndex);
    report.setup = setup;
    report.data = data;
    return {output(device, report), {}};
}

}  // namespace devices
