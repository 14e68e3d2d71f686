// A HID interface served by the kernel's own f_hid: the gadget's end of the
// interface is the character device /dev/hidgN, where each read is one
// output report and each write one input report. f_hid answers the control
// requests itself, and gives its endpoints the report length and an
// interval of its own; without an OUT endpoint (no_out_endpoint) output
// comes as SET_REPORT, whose request fields f_hid does not pass on.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "gadget/Files.h"
#include "gadget/Gadget.h"
#include "gadget/InterfaceTransport.h"

namespace gadget {

class HidGadgetInterface final : public Gadget::Function, public InterfaceTransport {
public:
    // `interface`: a HID interface with an interrupt IN endpoint and at most
    // an interrupt OUT endpoint of the same size, or std::invalid_argument.
    HidGadgetInterface(std::string configfsPath, const devices::Interface& interface, OutputHandler onOutput,
                       InputSource input);
    ~HidGadgetInterface() override;

    const std::string& configfsPath() const override { return configfsFolder_.path(); }
    // f_hid makes /dev/hidgN when the gadget binds and removes it at the
    // unbind; the device is open in between.
    void plugged() override;
    void unplugging() override;

    void inputReady() override;
    bool isOutputSettled() const override;

private:
    void serve();
    void stopServing();
    void wakeServer();

    const std::uint8_t interfaceNumber_;
    const std::uint16_t reportLength_;
    const bool outEndpoint_;
    const OutputHandler onOutput_;
    const InputSource input_;
    Folder configfsFolder_;
    FileDescriptor wake_;  // more input, or stop
    std::string node_;
    FileDescriptor device_;

    std::mutex mutex_;
    bool stopping_ = false;
    std::thread thread_;
    std::atomic<int> threadId_{0};
    std::atomic<bool> handling_{false};
};

}  // namespace gadget
