// A fixture for the matrices: one supported device, the manager's pipe on it,
// timed calls on the virtual clock with guarded caller buffers, and the
// platform's accounting checked once the pipe and the manager are gone.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "GuardedPackets.h"
#include "osx/OsxRawIoPipeManager.h"
#include "simplatform/Simulation.h"

namespace reliability {

using namespace std::chrono_literals;
using NVexmoorPointer::CSimpleRefPtr;

// An echo64 model (interrupt IN 1 and OUT 2, 64 bytes) of the first row of the device table.
sim::DeviceModel supportedEcho64();

// `count` distinct 64-byte output reports made from `first`.
std::vector<Bytes> outputs(std::size_t count, std::uint8_t first);

struct Exchange {
    bool result = false;
    std::int32_t packets = -1;
    sim::Duration elapsed{};
    std::vector<Bytes> read;  // the read packets' contents afterwards
};

class PipeFixture : public ::testing::Test {
protected:
    void SetUp() override { sim::reset(); }
    void TearDown() override;

    // Plugs the device and enumerates; fails the test unless exactly one pipe is offered.
    void open(const sim::DeviceModel& model, std::shared_ptr<sim::DeviceBehaviour> behaviour);
    Exchange writeRead(const std::vector<Bytes>& write, std::size_t readPackets,
                       std::int32_t timeoutMillis = 0);
    // One continuous read into a guarded packet; the packet's contents on success.
    bool continuousRead(Bytes* packet = nullptr);
    // Removes the pipe from the manager and drops it.
    void detach();
    std::size_t enumerate();

    sim::DeviceId device_ = 0;
    std::unique_ptr<COsxRawIoPipeManager> manager_;
    CSimpleRefPtr<AIoPipe> pipe_;
    bool guardsIntact_ = true;
};

}  // namespace reliability
