#include "osx/HidHeldReports.h"

#include <cstring>
#include <limits>

bool CHidHeldReports::Reserve(std::int32_t i_Capacity, std::int32_t i_MaxReportSize)
{
    const std::int64_t SlotSize = static_cast<std::int64_t>(sizeof(CHeader)) + i_MaxReportSize;
    const std::int64_t Total = SlotSize * i_Capacity;
    if (i_Capacity <= 0 || i_MaxReportSize < 0 || Total > std::numeric_limits<std::int32_t>::max())
        return false;
    m_Slots.SetSize(static_cast<int>(Total));
    if (m_Slots.Get() == nullptr)
        return false;
    m_SlotSize = static_cast<std::int32_t>(SlotSize);
    m_Capacity = i_Capacity;
    m_Front = 0;
    m_Count = 0;
    return true;
}

unsigned char* CHidHeldReports::GetSlot(std::int32_t i_Index) const
{
    return m_Slots.Get() + static_cast<std::ptrdiff_t>((m_Front + i_Index) % m_Capacity) * m_SlotSize;
}

bool CHidHeldReports::Push(IOReturn i_Result, const unsigned char* i_pReport, CFIndex i_Length)
{
    if (m_Count == m_Capacity)
        return false;
    unsigned char* pSlot = GetSlot(m_Count);
    const CFIndex MaxLength = m_SlotSize - static_cast<CFIndex>(sizeof(CHeader));
    const CHeader Header{i_Result, i_Length < MaxLength ? i_Length : MaxLength};
    std::memcpy(pSlot, &Header, sizeof Header);
    if (Header.m_Length > 0)
        std::memcpy(pSlot + sizeof Header, i_pReport, static_cast<std::size_t>(Header.m_Length));
    ++m_Count;
    return true;
}

IOReturn CHidHeldReports::GetFrontResult() const
{
    CHeader Header;
    std::memcpy(&Header, GetSlot(0), sizeof Header);
    return Header.m_Result;
}

CFIndex CHidHeldReports::GetFrontLength() const
{
    CHeader Header;
    std::memcpy(&Header, GetSlot(0), sizeof Header);
    return Header.m_Length;
}

const unsigned char* CHidHeldReports::GetFrontBytes() const
{
    return GetSlot(0) + sizeof(CHeader);
}

void CHidHeldReports::Pop()
{
    m_Front = (m_Front + 1) % m_Capacity;
    --m_Count;
}
