// The device side of one gadget interface, as a device model drives it: the
// host's output reports come out through a handler and input reports go in
// and reach the host in order. Plugging and unplugging are the gadget's
// (Gadget.h); halting an endpoint is FunctionFS's (FunctionFsInterface.h),
// f_hid has no way to.
#pragma once

#include <cstddef>
#include <functional>

#include "tests/conformance/TestBus.h"
#include "tests/kernel/gadget/Description.h"

namespace gadget {

using conformance::OutputRoute;
using conformance::ReceivedOutput;

// Called on a thread of the transport, once per output report the host
// sent, in order: interrupt OUT data, or a SET_REPORT request with its
// fields (f_hid hands over the data alone).
using OutputHandler = std::function<void(const ReceivedOutput&)>;

class InterfaceTransport {
public:
    virtual ~InterfaceTransport() = default;

    // Queued behind the reports not yet read; each goes out in one IN
    // transfer when the host asks. Reports wait while the gadget is unplugged.
    virtual void sendInput(const Bytes& report) = 0;
    // Reports queued or on their way that the host has not read.
    virtual std::size_t pendingInput() const = 0;
};

}  // namespace gadget
