// CPipeReadBuffer: the pipe's own buffer that its input lands in: a
// transaction's packets, copied out to the caller only once every one has
// arrived, or the ring of a continuous read. It only grows, and its owner
// never lets it move while a read may still write into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "utils/pointer/AutoArrayPtr.h"

class CPipeReadBuffer {
public:
    CPipeReadBuffer() = default;

    CPipeReadBuffer(const CPipeReadBuffer&) = delete;
    CPipeReadBuffer& operator=(const CPipeReadBuffer&) = delete;

    // The bytes of i_NumPackets reports of i_ReportSize bytes each; false,
    // writing nothing, when they do not fit a signed 32-bit count.
    static bool CountBytes(std::size_t i_NumPackets, std::int32_t i_ReportSize,
                           std::int32_t* o_pNumBytes)
    {
        const std::int64_t Largest = std::numeric_limits<std::int32_t>::max();
        if (i_ReportSize < 0 || i_NumPackets > static_cast<std::size_t>(Largest) ||
            static_cast<std::int64_t>(i_NumPackets) * i_ReportSize > Largest)
            return false;
        *o_pNumBytes = static_cast<std::int32_t>(i_NumPackets) * i_ReportSize;
        return true;
    }

    // Grows to at least i_NumBytes. False when the memory cannot be had,
    // which leaves the buffer empty; it never throws.
    bool Reserve(std::int32_t i_NumBytes)
    {
        if (m_Buffer.GetSize() < i_NumBytes)
            m_Buffer.SetSize(i_NumBytes);
        return m_Buffer.GetSize() >= i_NumBytes;
    }
    // Reserves the ring of a continuous read (common/PipeLimits.h).
    bool ReserveRing(std::int32_t i_ReportSize);

    unsigned char* Get() const { return m_Buffer.Get(); }
    std::int32_t GetSize() const { return m_Buffer.GetSize(); }
    // The bytes of the whole reports of i_ReportSize bytes that fit: the
    // ring, which a larger buffer from an earlier transaction makes larger.
    std::int32_t GetRingSize(std::int32_t i_ReportSize) const
    {
        return m_Buffer.GetSize() / i_ReportSize * i_ReportSize;
    }

    // Copies one report of i_ReportSize bytes to each of the caller's
    // packets, in order, from the start of the buffer.
    void CopyReportsTo(const std::vector<unsigned char*>& i_rPackets,
                       std::int32_t i_ReportSize) const;

private:
    NVexmoorPointer::CAutoArrayPtr<unsigned char> m_Buffer;
};
