#include "devices/Probe.h"

#include "devices/Behaviours.h"

namespace devices {

Probe::Probe(std::shared_ptr<Behaviour> inner) : m_Inner(inner != nullptr ? std::move(inner) : silent()) {}

void Probe::refuseOutput(int nth)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_OutputsUntilRefusal = nth;
}

std::vector<OutputReport> Probe::outputs() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Outputs;
}

void Probe::plugged(Context& device)
{
    m_Inner->plugged(device);
}

Handshake Probe::output(Context& device, const OutputReport& report)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_OutputsUntilRefusal > 0 && --m_OutputsUntilRefusal == 0) return Handshake::Stall;
    }
    // Kept once taken: the behaviour inside may refuse it too.
    const Handshake handshake = m_Inner->output(device, report);
    if (handshake == Handshake::Ack) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Outputs.push_back(report);
    }
    return handshake;
}

void Probe::inputWanted(Context& device, std::uint8_t interfaceNumber)
{
    m_Inner->inputWanted(device, interfaceNumber);
}

ControlReply Probe::control(Context& device, const ControlSetup& setup, const Bytes& data)
{
    return isSetReport(setup) ? Behaviour::control(device, setup, data) : m_Inner->control(device, setup, data);
}

}  // namespace devices
