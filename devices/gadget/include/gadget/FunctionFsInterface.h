// An interface served through FunctionFS: this process writes its
// descriptors, answers its control requests on ep0 (a HID interface's HID
// and report descriptors itself, every other request through a handler) and
// moves its reports on the endpoint files: output from the first OUT
// endpoint that carries reports, input on the first such IN endpoint.
// Either can be halted, as a device that refuses does.
#pragma once

#include <linux/usb/ch9.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "gadget/Files.h"
#include "gadget/Gadget.h"
#include "gadget/InterfaceTransport.h"

namespace gadget {

// A control request the transport does not answer itself, with the data of
// a host-to-device one; for a device-to-host one the reply's data goes back.
// A Stall after the data came cannot refuse it any more (the UDC has
// acknowledged it): refuse SET_REPORT ahead with refuseOutput.
using ControlHandler = std::function<devices::ControlReply(const devices::ControlSetup&, const Bytes&)>;

class FunctionFsInterface final : public Gadget::Function, public InterfaceTransport {
public:
    // Makes the configfs entry (`configfsPath`, functions/ffs.<instance>),
    // mounts its FunctionFS and writes the descriptors: the gadget may bind
    // from then on.
    FunctionFsInterface(std::string configfsPath, const devices::Interface& interface, OutputHandler onOutput,
                        ControlHandler onControl, InputSource input);
    // Once the gadget is unbound, so that no I/O is left blocked.
    ~FunctionFsInterface() override;

    const std::string& configfsPath() const override { return configfsFolder_.path(); }
    void inputReady() override;

    // The IN endpoint halts once `afterReports` more reports from the source
    // have gone (and the one on its way): the host's transfers on it stall
    // until the host clears the halt.
    void haltInput(std::size_t afterReports = 0);
    // The `nth` output report from now on (1: the next) is stalled and never
    // reaches the handlers: on an OUT endpoint, which then stays halted until
    // the host clears it; as a SET_REPORT, which is stalled alone.
    void refuseOutput(int nth);
    // Control requests count as output here.
    bool isOutputSettled() const override;

private:
    void serveControl();
    void answer(const usb_ctrlrequest& setup);
    void sendReports();
    void receiveReports();
    // Waits a little for the host, or until the interface stops.
    void pause(std::unique_lock<std::mutex>& lock);

    const devices::Interface interface_;
    const OutputHandler onOutput_;
    const ControlHandler onControl_;
    const InputSource input_;
    Folder configfsFolder_;
    Folder mountsFolder_;
    Folder mountFolder_;
    Mount mount_;
    FileDescriptor control_;  // ep0
    FileDescriptor stopEvent_;
    FileDescriptor inputEndpoint_;   // the IN endpoint's file, if any
    FileDescriptor outputEndpoint_;  // the OUT endpoint's file, if any
    std::uint8_t outputEndpointNumber_ = 0;
    std::size_t outputPacketSize_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool inputReady_ = true;
    bool haltInput_ = false;
    std::size_t reportsBeforeHalt_ = 0;
    int refusalCountdown_ = 0;  // 0: none; n: the nth output report from now
    std::uint64_t refusalRequests_ = 0;
    std::uint64_t refusalRequestsSeen_ = 0;
    std::atomic<bool> receiverDone_{false};
    // The threads that take output in, and whether one holds some it has
    // not handed to its handler yet.
    std::atomic<int> receiverThreadId_{0};
    std::atomic<int> controlThreadId_{0};
    std::atomic<bool> receiverHandling_{false};
    std::atomic<bool> controlHandling_{false};

    std::thread controlThread_;
    std::thread senderThread_;
    std::thread receiverThread_;
};

}  // namespace gadget
