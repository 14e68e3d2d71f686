// The Process Manager: the current process, and bringing it to the front.
#include "PlatformCall.h"
#include "simplatform/Carbon.h"

using namespace simplatform;

namespace {

// Records the code as the call's result and narrows it for the caller; the text is built only
// while recording.
OSErr answer(PlatformCall& call, std::int32_t code)
{
    if (call.recording()) call.result(decimal(code));
    return static_cast<OSErr>(code);
}

}  // namespace

namespace sim {

ProcessSerialNumber currentProcess()
{
    return {0, 0x1a01};
}

}  // namespace sim

extern "C" {

OSErr GetCurrentProcess(ProcessSerialNumber* PSN)
{
    PlatformCall call("GetCurrentProcess");
    // An injected fault wins over the null check and leaves `*PSN` untouched.
    if (auto code = call.fault()) return answer(call, *code);
    if (PSN == nullptr) return answer(call, paramErr);
    *PSN = sim::currentProcess();
    return answer(call, noErr);
}

OSErr SetFrontProcess(const ProcessSerialNumber* PSN)
{
    PlatformCall call("SetFrontProcess");
    // A null pointer has no fields to read, so such a call is recorded without arguments.
    if (call.recording() && PSN != nullptr) {
        call.argument("highLongOfPSN", hex(PSN->highLongOfPSN));
        call.argument("lowLongOfPSN", hex(PSN->lowLongOfPSN));
    }
    if (auto code = call.fault()) return answer(call, *code);
    if (PSN == nullptr) return answer(call, paramErr);
    const ProcessSerialNumber current = sim::currentProcess();
    const bool isCurrent =
        PSN->highLongOfPSN == current.highLongOfPSN && PSN->lowLongOfPSN == current.lowLongOfPSN;
    // Both halves of the serial number must match; any process other than the simulated one is
    // answered with procNotFound.
    return answer(call, isCurrent ? std::int32_t{noErr} : std::int32_t{procNotFound});
}

}  // extern "C"
