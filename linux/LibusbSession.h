// CLibusbSession: one libusb context, shared by a manager and every pipe it
// set up (a pipe may outlive its manager), and the waits that handle the
// context's events on the calling thread.
//
// There is no event thread: completions run as callbacks inside these waits,
// on whichever thread waits. One wait may run the callbacks of any pipe of
// the session, so a callback touches only its own pipe's state.
#pragma once

#include <chrono>

#include "linux/LibusbHolders.h"

class CLibusbSession {
public:
    typedef std::chrono::steady_clock CClock;  // libusb's clock, CLOCK_MONOTONIC

    CLibusbSession();

    CLibusbSession(const CLibusbSession&) = delete;
    CLibusbSession& operator=(const CLibusbSession&) = delete;

    // Starts libusb; false if it cannot (no usbfs, say). Touches no device.
    bool Initialise();
    libusb_context* GetContext() const;

    // Handles events until i_IsDone() holds or i_Deadline passes; true if it holds.
    template <class TIsDone>
    bool HandleEventsUntil(TIsDone i_IsDone, CClock::time_point i_Deadline)
    {
        while (!i_IsDone()) {
            const CClock::time_point Now = CClock::now();
            if (Now >= i_Deadline)
                return false;
            HandleEventsFor(i_Deadline - Now);
        }
        return true;
    }

    // Handles events until i_IsDone() holds, however long it takes: the wait
    // for callbacks libusb owes, which always come.
    template <class TIsDone>
    void HandleEventsUntil(TIsDone i_IsDone)
    {
        HandleEventsUntil(i_IsDone, CClock::time_point::max());
    }

private:
    // One round of libusb's event handling: it returns after handling what
    // arrived, or when i_Timeout (at most a second) has passed with nothing.
    void HandleEventsFor(CClock::duration i_Timeout);

    NVexmoorPointer::CHolder<CLibusbContextTraits> m_pContext;
};
