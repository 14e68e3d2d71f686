// A pipe double whose answers the JVM tests choose and whose calls they read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/IoPipe.h"

class FakeIoPipe : public AIoPipe {
public:
    FakeIoPipe(int id, int inputSize, int outputSize);
    ~FakeIoPipe() override;

    int GetOutputReportSize() const override { return outputSize_; }
    int GetInputReportSize() const override { return inputSize_; }
    bool WriteReadMultiplePackets(const std::vector<unsigned char*>& write,
                                  const std::vector<unsigned char*>& read,
                                  std::int32_t* numReadPackets,
                                  std::int32_t timeoutOverride) override;
    bool StartContinuousRead() override;
    bool StopContinuousRead() override;
    bool ContinuousRead(BYTE* data) override;
    EIoPipeFailure GetLastFailure() const override { return failure; }
    const CUsbDeviceDescription& GetDeviceDescription() const override { return description; }

    int id() const { return id_; }

    // A new pipe takes the storage of the pipe destroyed last, as heap
    // allocators tend to: the tests see what becomes of a token whose pipe's
    // address comes back.
    static void* operator new(std::size_t size);
    static void operator delete(void* storage) noexcept;

    // What the next transaction answers; each read buffer is filled with
    // (fillByte + packet index), then its first four bytes get the packet
    // index (little-endian), before it answers.
    bool answer = true;
    int answerCount = -1;  // -1: as many packets as asked for
    unsigned char fillByte = 0x40;

    // The bytes of every write packet of the last transaction, in order.
    std::vector<std::vector<unsigned char>> lastWrites;
    std::int32_t lastTimeout = 0;

    // Why every call that fails failed, and what the device says of itself.
    EIoPipeFailure failure = IO_PIPE_FAILURE_IO_ERROR;
    CUsbDeviceDescription description;

private:
    int id_;
    int inputSize_;
    int outputSize_;
    bool streaming_ = false;
    unsigned char nextStreamByte_ = 0;
};
