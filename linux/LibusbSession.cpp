#include "linux/LibusbSession.h"

#include <algorithm>

CLibusbSession::CLibusbSession() {}

bool CLibusbSession::Initialise()
{
    return libusb_init(&m_pContext) == LIBUSB_SUCCESS;
}

libusb_context* CLibusbSession::GetContext() const
{
    return m_pContext;
}

void CLibusbSession::HandleEventsFor(CClock::duration i_Timeout)
{
    // Rounded up, so that a wait never ends a little early and spins on the rest.
    const std::chrono::microseconds Timeout = std::chrono::ceil<std::chrono::microseconds>(
        std::min<CClock::duration>(i_Timeout, std::chrono::seconds(1)));
    timeval TimeLeft;
    TimeLeft.tv_sec = static_cast<time_t>(Timeout.count() / 1000000);
    TimeLeft.tv_usec = static_cast<suseconds_t>(Timeout.count() % 1000000);
    // Errors (an interrupted poll, say) end only this round; the caller's
    // condition decides whether to wait on.
    libusb_handle_events_timeout_completed(m_pContext, &TimeLeft, nullptr);
}
