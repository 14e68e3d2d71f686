/*
 * Gives pipes their shared arithmetic without touching any state, plus the destructor body that
 * derived destructors call although it is pure virtual.
 */
#include "common/IoPipe.h"

#include <limits>

AIoPipe::~AIoPipe() {}

std::int32_t AIoPipe::GetReadPacketTimeout(std::int32_t i_NumPackets)
{
    // Computed wide so that an absurd packet count saturates instead of wrapping.
    const std::int64_t Timeout = 2000 + 100 * static_cast<std::int64_t>(i_NumPackets);
    const std::int64_t Largest = std::numeric_limits<std::int32_t>::max();
    // Three packets give 2300; 30,000,000 would give 3,000,002,000 and are held at 2,147,483,647.
    return static_cast<std::int32_t>(Timeout < Largest ? Timeout : Largest);
}

std::int32_t AIoPipe::ChooseInputReportSize(bool i_IsControlOut, std::int32_t i_OutputReportSize,
                                           std::int32_t i_InPacketSize)
{
    return i_IsControlOut && i_OutputReportSize == 8 && i_InPacketSize == 64 ? 16 : i_InPacketSize;
}
