// A device of the device library as a USB gadget on the real kernel, the
// gadget transport beside the simulated platform and the usbfs emulation:
// the description becomes a configfs gadget with a FunctionFS function per
// interface (or the kernel's f_hid for HID interfaces, when asked); the
// behaviour, with a probe around it, runs on the real clock: output and
// control requests on the transport's threads, timed actions on a timeline
// thread of the device's own, one call at a time.
//
// What the gadget cannot do as a model can: the host's control pipe is
// dummy_hcd's, 64 bytes whatever the description says; interfaces are
// numbered in order from 0; a refusal decided once the device holds an
// interrupt OUT report halts the endpoint for the report after it, so a
// test refuses ahead (refuseOutput); failing an IN transfer halts the
// endpoint until the host clears it, as a stalling device does.
//
// Every public function may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "devices/Behaviour.h"
#include "devices/Description.h"
#include "devices/InputBuffer.h"
#include "devices/Probe.h"
#include "devices/Timeline.h"
#include "gadget/Gadget.h"
#include "gadget/InterfaceTransport.h"

namespace gadget {

class FunctionFsInterface;

class GadgetDevice final : public devices::Context {
public:
    enum class HidFunction {
        FunctionFs,  // every interface through FunctionFS, with this process's answers
        KernelHid,   // HID interfaces through f_hid, as a HID gadget in the field would be
    };

    // Throws std::invalid_argument for a description the gadget cannot present.
    GadgetDevice(const devices::Description& description, std::shared_ptr<devices::Behaviour> behaviour,
                 HidFunction hid = HidFunction::FunctionFs);
    ~GadgetDevice() override;
    GadgetDevice(const GadgetDevice&) = delete;
    GadgetDevice& operator=(const GadgetDevice&) = delete;

    // Binds the gadget and waits until the host's kernel has it, with its
    // interfaces and the HID driver on each HID interface that has an
    // input endpoint; then the behaviour is told it is plugged. Throws
    // std::runtime_error when the host does not within half a minute.
    void plug();
    // Takes the device off the bus now and waits until the host's kernel
    // has let it go; the device's held input and timed actions go with it.
    void remove();
    bool isPlugged() const;

    // The `nth` output report from now on (1: the next) is refused with a
    // stall before any of the device sees it.
    void refuseOutput(int nth, std::uint8_t interfaceNumber = 0);
    // The output reports taken, once every one the UDC has taken in has
    // reached the behaviour.
    std::vector<devices::OutputReport> outputs() const;
    // Input reports the host has not read yet: held, or on their way (under
    // f_hid, one more may sit in its request).
    std::size_t undeliveredInputReports(std::uint8_t interfaceNumber = 0) const;
    std::uint64_t droppedInputReports(std::uint8_t interfaceNumber = 0) const;
    std::string hostInterfaceName(int interfaceNumber) const;
    std::string hostInterfaceDriver(int interfaceNumber) const;
    // Whether the host's usbhid takes the interface when the device appears:
    // a HID interface with an interrupt IN endpoint.
    static bool isTakenByUsbhid(const devices::Interface& interface);

    // The device's side of the bus, as its behaviour (and a test) reaches it.
    devices::Time now() const override;
    const devices::Description& description() const override { return description_; }
    void sendInput(devices::Bytes report, devices::Duration after = devices::Duration::zero(),
                   std::uint8_t interfaceNumber = 0) override;
    void schedule(devices::Duration after, std::function<void(devices::Context&)> action) override;
    // Halts the input endpoint: the IN transfer in flight, or the next, and
    // every one after, stall until the host clears the halt.
    void failInputTransfer(std::uint8_t interfaceNumber = 0) override;
    void unplug(devices::Duration after = devices::Duration::zero()) override;

private:
    struct Input {
        devices::InputBuffer buffer;
        InterfaceTransport* transport = nullptr;
        // The last report handed out is on its way: the transport has not
        // asked for the next.
        bool onItsWay = false;
    };
    // Sets the device's time to the clock's as a call from outside comes in.
    class Entry;

    std::optional<devices::Bytes> nextInput(std::uint8_t interfaceNumber);
    void hold(devices::Bytes report, std::uint8_t interfaceNumber);
    FunctionFsInterface& functionFs(std::uint8_t interfaceNumber) const;
    bool hostHasIt() const;
    void runTimeline();

    const devices::Description description_;
    const std::shared_ptr<devices::Probe> probe_;

    mutable std::recursive_mutex mutex_;
    std::condition_variable_any changed_;
    mutable int depth_ = 0;  // calls into the device in progress on the thread that holds the lock
    mutable devices::Time now_{};
    devices::Timeline timeline_;
    bool removalDue_ = false;
    bool stopping_ = false;
    std::map<std::uint8_t, Input> inputs_;
    std::map<std::uint8_t, FunctionFsInterface*> functionFs_;
    std::vector<InterfaceTransport*> transports_;
    std::thread timelineThread_;

    // Last, so that it goes first: its threads call into the members above.
    Gadget gadget_;
};

}  // namespace gadget
