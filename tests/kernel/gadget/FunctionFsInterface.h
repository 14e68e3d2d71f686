// An interface served through FunctionFS: this process writes its
// descriptors, answers its control requests on ep0 (a HID interface's HID
// and report descriptors, SET_IDLE, SET_REPORT) and moves its reports on the
// endpoint files. Output comes from the first interrupt or bulk OUT
// endpoint, or as SET_REPORT requests; input goes out on the first IN one.
// Either endpoint can be halted, as a device that refuses would.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include <linux/usb/ch9.h>

#include "tests/kernel/gadget/Files.h"
#include "tests/kernel/gadget/Gadget.h"

namespace gadget {

class FunctionFsInterface final : public Gadget::Function, public InterfaceTransport {
public:
    // Makes functions/ffs.<instance>, mounts it and writes the descriptors:
    // the gadget may bind from then on.
    FunctionFsInterface(const std::string& functionsPath, const std::string& instance,
                        const InterfaceDescription& description, OutputHandler onOutput);
    // Once the gadget is unbound, so that no I/O is left blocked.
    ~FunctionFsInterface() override;

    const std::string& configfsPath() const override { return configfsFolder_.path(); }

    void sendInput(const Bytes& report) override;
    std::size_t pendingInput() const override;

    // The IN endpoint halts once the reports queued before have gone: the
    // host's transfers on it stall until the host clears the halt.
    void haltInput();
    // The `nth` output report from now on (1: the next) is stalled and never
    // reaches the handler: on interrupt OUT the endpoint halts until the host
    // clears it, a SET_REPORT request is stalled alone.
    void refuseOutput(int nth);

private:
    struct InputItem {
        bool halt = false;
        Bytes report;
    };

    void serveControl();
    void answer(const usb_ctrlrequest& setup);
    void sendReports();
    void receiveReports();
    // Waits a little for the host, or until the interface stops.
    void pause(std::unique_lock<std::mutex>& lock);

    const InterfaceDescription description_;
    const OutputHandler onOutput_;
    Folder configfsFolder_;
    Folder mountsFolder_;
    Folder mountFolder_;
    Mount mount_;
    FileDescriptor control_;  // ep0
    FileDescriptor stopEvent_;
    FileDescriptor input_;   // the IN endpoint's file, if any
    FileDescriptor output_;  // the OUT endpoint's file, if any
    std::size_t outputPacketSize_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::deque<InputItem> inputs_;
    int refusalCountdown_ = 0;  // 0: none; n: the nth output report from now
    std::uint64_t refusalRequests_ = 0;
    std::uint64_t refusalRequestsSeen_ = 0;
    std::atomic<bool> receiverDone_{false};

    std::thread controlThread_;
    std::thread senderThread_;
    std::thread receiverThread_;
};

}  // namespace gadget
