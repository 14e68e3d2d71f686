#include "devices/InputBuffer.h"

namespace devices {

bool InputBuffer::hold(Bytes report)
{
    if (m_Reports.size() >= m_Limit) {
        ++m_Dropped;
        return false;
    }
    m_Reports.push_back(std::move(report));
    return true;
}

void InputBuffer::sent(std::size_t bytes)
{
    m_FrontSent += bytes;
    if (m_FrontSent >= m_Reports.front().size()) {
        m_Reports.pop_front();
        m_FrontSent = 0;
    }
}

void InputBuffer::clear()
{
    m_Reports.clear();
    m_FrontSent = 0;
}

}  // namespace devices
