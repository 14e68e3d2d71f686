// Shared ground for the back-end tests: a fixture on the simulated platform
// that plugs devices, opens pipes on them and checks after every test that
// the platform got everything back.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "osx/OsxRawIoPipe.h"
#include "simplatform/Simulation.h"
#include "simplatform/SimulationTest.h"

// What no public operation shows: the chosen pipe indices, and how many read
// tickets a pipe keeps.
class COsxRawIoPipeTestPeer {
public:
    static int inPipe(const COsxRawIoPipe& pipe) { return pipe.m_InPipe; }
    static int outPipe(const COsxRawIoPipe& pipe) { return pipe.m_OutPipe; }
    static std::size_t readTickets(const COsxRawIoPipe& pipe) { return pipe.m_ReadTickets.size(); }
};

namespace test {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// A report of `size` bytes: `first`, first + 1, ... (wrapping at 256).
Bytes report(std::size_t size, std::uint8_t first);
// A report that starts with a 32-bit little-endian sequence number.
Bytes numberedReport(std::size_t size, std::uint32_t number);

// Caller-owned packet buffers and the packet list over them.
class Packets {
public:
    Packets(std::size_t count, std::size_t size, std::uint8_t fill = 0);
    explicit Packets(const std::vector<Bytes>& contents);
    const std::vector<unsigned char*>& list() const { return list_; }
    Bytes at(std::size_t index) const { return buffers_.at(index); }
    std::size_t size() const { return buffers_.size(); }

private:
    void makeList();
    std::vector<Bytes> buffers_;
    std::vector<unsigned char*> list_;
};

// The platform calls of one kind in a stretch of the record.
std::vector<sim::Call> callsNamed(const std::vector<sim::Call>& calls, const std::string& operation);
std::vector<std::string> operationsOf(const std::vector<sim::Call>& calls);

double seconds(sim::Duration duration);

// A reference of our own to an interface's registry entry, found the way the
// platform hands them out (by iteration), given back when it goes.
class ServiceReference {
public:
    ServiceReference(sim::DeviceId device, std::uint8_t interfaceNumber);
    ~ServiceReference();
    ServiceReference(const ServiceReference&) = delete;
    ServiceReference& operator=(const ServiceReference&) = delete;
    io_service_t get() const { return service_; }

private:
    io_service_t service_ = 0;
};

class BackendTest : public sim::SimulationTest {
protected:
    void TearDown() override;

    sim::DeviceId plug(const sim::DeviceModel& model,
                       std::shared_ptr<sim::DeviceBehaviour> behaviour = sim::silent());
    // A pipe set up on interface 0 of the device; fails the test if it cannot be.
    COsxRawIoPipe& openPipe(sim::DeviceId device);
    // Destroys a pipe that openPipe made.
    void closePipe(COsxRawIoPipe& pipe);

    std::vector<std::unique_ptr<COsxRawIoPipe>> pipes_;
};

// Interface 0 with these endpoints behind a control pipe of `controlMaxPacketSize`.
sim::DeviceModel modelWith(std::vector<sim::Endpoint> endpoints,
                           std::uint16_t controlMaxPacketSize = 64);

}  // namespace test
