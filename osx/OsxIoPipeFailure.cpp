#include "osx/OsxIoPipeFailure.h"

namespace {

// kIOUSBTransactionTimeout: a control request the device did not answer in time.
const IOReturn g_UsbTransactionTimeout = static_cast<IOReturn>(0xe0004051);

}  // namespace

EIoPipeFailure GetIoPipeFailure(IOReturn i_Result)
{
    switch (i_Result) {
    case kIOReturnSuccess:
        return IO_PIPE_FAILURE_NONE;
    case kIOReturnTimeout:
    case g_UsbTransactionTimeout:
        return IO_PIPE_FAILURE_TIMEOUT;
    // Outstanding reads of a device that goes end as not responding; calls
    // made afterwards find no device.
    case kIOReturnNoDevice:
    case kIOReturnNotAttached:
    case kIOReturnNotResponding:
        return IO_PIPE_FAILURE_DEVICE_GONE;
    case kIOReturnExclusiveAccess:
    case kIOReturnBusy:
        return IO_PIPE_FAILURE_BUSY;
    case kIOReturnNotPrivileged:
    case kIOReturnNotPermitted:
        return IO_PIPE_FAILURE_ACCESS_DENIED;
    default:
        return IO_PIPE_FAILURE_IO_ERROR;
    }
}
