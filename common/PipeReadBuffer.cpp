#include "common/PipeReadBuffer.h"

#include <cstring>

#include "common/PipeLimits.h"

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
