// AIoPipe: one channel to one USB interface, over which fixed-size reports
// (packets) travel in write-read transactions or as a continuous input stream.
#pragma once

#include <cstdint>
#include <vector>

typedef unsigned char BYTE;

class AIoPipe {
public:
    virtual ~AIoPipe() = 0;

    virtual int GetOutputReportSize() const = 0;
    virtual int GetInputReportSize() const = 0;

    // Sends every packet of i_rWrite, then waits until one input report has
    // arrived for each buffer of i_rRead. i_TimeoutOverride is in milliseconds;
    // 0 selects GetReadPacketTimeout(i_rRead.size()).
    virtual bool WriteReadMultiplePackets(const std::vector<unsigned char*>& i_rWrite,
                                          const std::vector<unsigned char*>& i_rRead,
                                          std::int32_t* o_pNumReadPackets,
                                          std::int32_t i_TimeoutOverride) = 0;

    virtual bool StartContinuousRead() = 0;
    virtual bool StopContinuousRead() = 0;
    // o_pData has room for GetInputReportSize() bytes.
    virtual bool ContinuousRead(BYTE* o_pData) = 0;

    // Default read time limit in milliseconds for i_NumPackets expected packets.
    static std::int32_t GetReadPacketTimeout(std::int32_t i_NumPackets);
};
