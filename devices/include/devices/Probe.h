// A test's probe on a device: around the device's behaviour, it keeps every
// output report the device takes, in order, and refuses (stalls) the ones it
// is told to, before the behaviour sees them. Its controls may be called from
// any thread while the transport runs the behaviour on another.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "devices/Behaviour.h"

#pragma GCC visibility push(default)

namespace devices {

class Probe final : public Behaviour {
public:
    // `inner` null: a silent device.
    explicit Probe(std::shared_ptr<Behaviour> inner);

    // The `nth` output report from now on (1: the next) is refused.
    void refuseOutput(int nth);
    // The output reports taken so far; a refused one is not among them.
    std::vector<OutputReport> outputs() const;

    void plugged(Context& device) override;
    Handshake output(Context& device, const OutputReport& report) override;
    void inputWanted(Context& device, std::uint8_t interfaceNumber) override;
    // SET_REPORT goes through output() here; every other request to `inner`.
    ControlReply control(Context& device, const ControlSetup& setup, const Bytes& data) override;

private:
    const std::shared_ptr<Behaviour> m_Inner;
    mutable std::mutex m_Mutex;
    int m_OutputsUntilRefusal = 0;  // 0: none planned
    std::vector<OutputReport> m_Outputs;
};

}  // namespace devices

#pragma GCC visibility pop
