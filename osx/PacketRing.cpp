#include "osx/PacketRing.h"

#include <cstring>

CPacketRing::CPacketRing()
    : m_pBuffer(nullptr), m_pEnd(nullptr), m_PacketSize(0), m_pEmpty(nullptr), m_pFull(nullptr), m_IsFull(false)
{
}

void CPacketRing::Reset(BYTE* i_pBuffer, std::int32_t i_RingSize, std::int32_t i_PacketSize)
{
    m_pBuffer = i_pBuffer;
    m_pEnd = i_pBuffer + i_RingSize;
    m_PacketSize = i_PacketSize;
    m_pEmpty = i_pBuffer;
    m_pFull = i_pBuffer;
    m_IsFull = false;
}

void CPacketRing::Clear()
{
    *this = CPacketRing();
}

std::int32_t CPacketRing::GetPacketOffset() const
{
    // A ring over no buffer is empty, with no packet being filled.
    return m_pBuffer == nullptr ? 0 : static_cast<std::int32_t>((m_pEmpty - m_pBuffer) % m_PacketSize);
}

std::int32_t CPacketRing::GetRoomInPacket() const
{
    return m_PacketSize - GetPacketOffset();
}

bool CPacketRing::Advance(std::int32_t i_NumBytes)
{
    m_pEmpty += i_NumBytes;
    if (m_pEmpty == m_pEnd)
        m_pEmpty = m_pBuffer;
    if (i_NumBytes > 0 && m_pEmpty == m_pFull)
        m_IsFull = true;
    return m_IsFull;
}

bool CPacketRing::IsPacketReady() const
{
    const BYTE* pPacketBeingFilled = m_pEmpty - GetPacketOffset();
    return m_IsFull || m_pFull != pPacketBeingFilled;
}

bool CPacketRing::Take(BYTE* o_pData)
{
    std::memcpy(o_pData, m_pFull, static_cast<std::size_t>(m_PacketSize));
    m_pFull += m_PacketSize;
    if (m_pFull == m_pEnd)
        m_pFull = m_pBuffer;
    const bool WasFull = m_IsFull;
    m_IsFull = false;
    return WasFull;
}
