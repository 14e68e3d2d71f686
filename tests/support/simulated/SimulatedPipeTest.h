// The fixture of the Mac OS X back end's tests of the I/O Kit USB route on
// the simulated platform: plugs devices, every interface vendor-specific so
// that no HID driver holds it, opens pipes on them (directly, or through the
// manager as the bridge does), runs timed calls with guarded caller buffers,
// and checks after every test that no guard byte changed and that the
// platform got everything back.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "osx/OsxRawIoPipe.h"
#include "osx/OsxRawIoPipeManager.h"
#include "simplatform/Simulation.h"
#include "tests/support/Packets.h"
#include "tests/support/Reports.h"

namespace testsupport {

using namespace std::chrono_literals;
using NVexmoorPointer::CSimpleRefPtr;

// Interface 0 with these endpoints behind a control pipe of
// `controlMaxPacketSize`, with the identifiers of the device table's first row.
sim::DeviceModel modelWith(std::vector<sim::Endpoint> endpoints,
                           std::uint16_t controlMaxPacketSize = 64);
// An echo64 model (interrupt IN 1 and OUT 2, 64 bytes) of the device table's first row.
sim::DeviceModel supportedEcho64();
// The model with every interface of this class.
sim::DeviceModel withClass(sim::DeviceModel model, sim::InterfaceClass interfaceClass);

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

// One write-read transaction through the managed pipe, as the fixture ran it.
struct Exchange {
    bool result = false;
    std::int32_t packets = -1;
    sim::Duration elapsed{};
    std::vector<Bytes> read;  // the read packets' contents afterwards
};

class SimulatedPipeTest : public ::testing::Test {
protected:
    void SetUp() override;
    // Pipes and the manager go first; then nothing may be left on the platform.
    void TearDown() override;

    // Every interface of the model vendor-specific.
    sim::DeviceId plug(const sim::DeviceModel& model,
                       std::shared_ptr<sim::DeviceBehaviour> behaviour = sim::silent());

    // A pipe set up directly on interface 0 of the device; fails the test if
    // it cannot be. The fixture owns it.
    COsxRawIoPipe& openPipe(sim::DeviceId device);
    // Destroys a pipe that openPipe made.
    void closePipe(COsxRawIoPipe& pipe);

    // Plugs the device and enumerates with a manager of the fixture's own;
    // fails the test unless exactly one pipe is offered, which becomes pipe_.
    void openManagedPipe(const sim::DeviceModel& model,
                         std::shared_ptr<sim::DeviceBehaviour> behaviour);
    // On pipe_, with 64-byte guarded read packets filled with 0xEE.
    Exchange writeRead(const std::vector<Bytes>& write, std::size_t readPackets,
                       std::int32_t timeoutMillis = 0);
    // One continuous read on pipe_ into a guarded packet; its contents on success.
    bool continuousRead(Bytes* packet = nullptr);
    // Removes pipe_ from the manager and drops it.
    void detach();
    std::size_t enumerate();

    sim::DeviceId device_ = 0;
    std::unique_ptr<COsxRawIoPipeManager> manager_;
    CSimpleRefPtr<AIoPipe> pipe_;
    std::vector<std::unique_ptr<COsxRawIoPipe>> pipes_;
    bool guardsIntact_ = true;
};

}  // namespace testsupport
