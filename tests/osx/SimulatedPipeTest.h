// The fixture of the Mac OS X back end's own tests: the conformance suite's,
// over the simulated platform's bus (a device's handle is its sim::DeviceId,
// for the platform's controls), with pipes set up directly on an interface
// beside those the manager makes, and what the tests read from the record of
// platform calls. After every test the platform must have got everything
// back.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "osx/OsxRawIoPipe.h"
#include "simplatform/Simulation.h"
#include "tests/conformance/ConformanceTest.h"

namespace osxtest {

using namespace std::chrono_literals;
using conformance::Exchange;
using conformance::IsConsecutive;
using conformance::Pipe;
using testsupport::Bytes;
using testsupport::Packets;
using testsupport::numberedReport;
using testsupport::report;
using testsupport::reports;
using testsupport::streamReport;

// Interface 0 with these endpoints behind a control pipe of
// `controlMaxPacketSize`, with the identifiers of the device table's first row.
sim::DeviceModel modelWith(std::vector<sim::Endpoint> endpoints, std::uint16_t controlMaxPacketSize = 64);
// An echo64 model (interrupt IN 1 and OUT 2, 64 bytes) of the device table's first row.
sim::DeviceModel supportedEcho64();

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

class SimulatedPipeTest : public conformance::ConformanceTest {
protected:
    // The platform's id of `device`.
    sim::DeviceId deviceId() const { return static_cast<sim::DeviceId>(device); }

    sim::DeviceId plug(const sim::DeviceModel& model,
                       std::shared_ptr<sim::DeviceBehaviour> behaviour = sim::silent());

    // A pipe set up directly on interface 0 of the device; fails the test if
    // it cannot be. The last handle destroys it.
    Pipe openPipe(sim::DeviceId device);
};

}  // namespace osxtest
