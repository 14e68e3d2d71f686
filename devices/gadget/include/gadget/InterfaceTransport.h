// The device side of one gadget interface, as a device drives it: output
// reports come out through a handler, input reports are asked of a source
// whenever the IN endpoint can take one. Plugging and unplugging are the
// gadget's (Gadget.h); halting endpoints and control requests are
// FunctionFS's (FunctionFsInterface.h), f_hid answers those itself.
#pragma once

#include <functional>
#include <optional>

#include "devices/Behaviour.h"

namespace gadget {

using devices::Bytes;

// Called on a thread of the transport, once per output report the host
// sent, in order. A Stall refuses it as far as a gadget still can once it
// holds the data: FunctionFS halts its OUT endpoint for the reports that
// follow. To refuse a given report itself, refuse it ahead
// (FunctionFsInterface::refuseOutput).
using OutputHandler = std::function<devices::Handshake(const devices::OutputReport&)>;

// Asked on a thread of the transport whenever the IN endpoint can take a
// report: the next report to send, or none for now. A transport asks again
// only once the host has read the report before (f_hid: once f_hid holds it).
using InputSource = std::function<std::optional<Bytes>()>;

class InterfaceTransport {
public:
    virtual ~InterfaceTransport() = default;
    // The source has input again after it answered none.
    virtual void inputReady() = 0;
    // Whether every output report the UDC has taken in has reached its
    // handler. The host's transfer ends as the UDC takes the data, a moment
    // before this process sees it.
    virtual bool isOutputSettled() const = 0;
};

}  // namespace gadget
