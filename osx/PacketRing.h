// CPacketRing: a stream's ring of whole input packets over a buffer the pipe
// owns. Bytes arrive at the write position, never across the end of the
// packet it is in, so packets stay aligned and neither the ring's end nor the
// read position is ever passed; packets leave from the read position, whole.
// Equal positions mean a full ring once bytes have arrived to make them so,
// an empty one otherwise.
#pragma once

#include <cstdint>

#include "common/IoPipe.h"

class CPacketRing {
public:
    CPacketRing();

    // Empty, over i_RingSize bytes at i_pBuffer, a whole number of packets
    // of i_PacketSize bytes.
    void Reset(BYTE* i_pBuffer, std::int32_t i_RingSize, std::int32_t i_PacketSize);
    // Over no buffer.
    void Clear();

    // Where the next bytes go, and how many the packet there still has room for.
    BYTE* GetWritePosition() const { return m_pEmpty; }
    std::int32_t GetRoomInPacket() const;
    // i_NumBytes (at most the room in the packet) arrived at the write
    // position; true when that left every packet of the ring unread.
    bool Advance(std::int32_t i_NumBytes);

    bool IsFull() const { return m_IsFull; }
    // A packet whose every byte has arrived waits to be taken.
    bool IsPacketReady() const;
    // Copies out the oldest such packet and frees its place; true when the
    // ring was full before, so the input that waited for room may come.
    bool Take(BYTE* o_pData);

private:
    std::int32_t GetPacketOffset() const;

    BYTE* m_pBuffer;
    BYTE* m_pEnd;
    std::int32_t m_PacketSize;
    BYTE* m_pEmpty;
    BYTE* m_pFull;
    bool m_IsFull;
};
