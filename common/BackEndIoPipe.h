// ABackEndIoPipe: what every back end's pipe keeps to answer for itself: the
// description of its device, read at set-up, and why its last call failed.
// A back end's pipe derives from it and notes a reason (Fail) wherever a call
// of its answers false.
#pragma once

#include "common/IoPipe.h"
#include "common/IoPipeFailure.h"
#include "common/UsbDeviceDescription.h"

class ABackEndIoPipe : public AIoPipe {
public:
    EIoPipeFailure GetLastFailure() const final { return m_LastFailure; }
    const CUsbDeviceDescription& GetDeviceDescription() const final { return m_Description; }

protected:
    // Notes why the call failed; answers false, for the call to answer.
    bool Fail(EIoPipeFailure i_Failure)
    {
        m_LastFailure = i_Failure;
        return false;
    }

    // What a set-up fills in, before it opens anything.
    CUsbDeviceDescription m_Description;
    // Until a call notes otherwise, a failure is the platform's.
    EIoPipeFailure m_LastFailure = IO_PIPE_FAILURE_IO_ERROR;
};
