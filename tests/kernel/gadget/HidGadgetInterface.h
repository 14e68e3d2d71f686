// A HID interface served by the kernel's own f_hid: the gadget's end of the
// interface is the character device /dev/hidgN, where each read is one
// output report and each write one input report. f_hid answers the control
// requests itself; without an OUT endpoint (no_out_endpoint) output comes
// as SET_REPORT, whose request fields f_hid does not pass on.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "tests/kernel/gadget/Files.h"
#include "tests/kernel/gadget/Gadget.h"

namespace gadget {

struct HidGadgetOptions {
    std::uint8_t subClass = 0;
    std::uint8_t protocol = 0;
    std::uint16_t reportLength = 64;  // both ways; also the endpoints' size
    Bytes reportDescriptor;           // empty: vendorReportDescriptor(reportLength)
    bool outEndpoint = true;          // false: output reports as SET_REPORT
};

class HidGadgetInterface final : public Gadget::Function, public InterfaceTransport {
public:
    HidGadgetInterface(const std::string& functionsPath, const std::string& instance,
                       const HidGadgetOptions& options, OutputHandler onOutput);
    ~HidGadgetInterface() override;

    const std::string& configfsPath() const override { return configfsFolder_.path(); }
    // f_hid makes /dev/hidgN when the gadget binds and removes it at the
    // unbind; the device is open in between.
    void plugged() override;
    void unplugging() override;

    void sendInput(const Bytes& report) override;
    // Reports not yet handed to f_hid, which holds one more until the host reads it.
    std::size_t pendingInput() const override;

private:
    void serve();
    void stopServing();
    void wakeServer();

    const HidGadgetOptions options_;
    const OutputHandler onOutput_;
    Folder configfsFolder_;
    FileDescriptor wake_;  // new input, or stop
    std::string node_;
    FileDescriptor device_;

    mutable std::mutex mutex_;
    bool stopping_ = false;
    std::deque<Bytes> inputs_;
    std::thread thread_;
};

}  // namespace gadget
