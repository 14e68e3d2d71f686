#include "common/PipeReadBuffer.h"

#include <cstring>
#include <limits>

#include "common/PipeLimits.h"

bool CPipeReadBuffer::CountBytes(std::size_t i_NumPackets, std::int32_t i_ReportSize,
                                 std::int32_t* o_pNumBytes)
{
    const std::int64_t Largest = std::numeric_limits<std::int32_t>::max();
    if (i_ReportSize < 0 || i_NumPackets > static_cast<std::size_t>(Largest) ||
        static_cast<std::int64_t>(i_NumPackets) * i_ReportSize > Largest)
        return false;
    *o_pNumBytes = static_cast<std::int32_t>(i_NumPackets) * i_ReportSize;
    return true;
}

bool CPipeReadBuffer::Reserve(std::int32_t i_NumBytes)
{
    if (m_Buffer.GetSize() < i_NumBytes)
        m_Buffer.SetSize(i_NumBytes);
    return m_Buffer.GetSize() >= i_NumBytes;
}

bool CPipeReadBuffer::ReserveRing(std::int32_t i_ReportSize)
{
    std::int32_t NumBytes = 0;
    return CountBytes(g_ContinuousRingPackets, i_ReportSize, &NumBytes) && Reserve(NumBytes);
}

void CPipeReadBuffer::CopyReportsTo(const std::vector<unsigned char*>& i_rPackets,
                                    std::int32_t i_ReportSize) const
{
    const unsigned char* pSource = m_Buffer.Get();
    for (unsigned char* pPacket : i_rPackets) {
        std::memcpy(pPacket, pSource, static_cast<std::size_t>(i_ReportSize));
        pSource += i_ReportSize;
    }
}
