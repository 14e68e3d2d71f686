// A pipe set up on a freshly plugged simulated device, for one benchmark run:
// the pipe the manager's enumeration made for it, as the bridge gets it. The
// simulation is reset on construction and checked clean on destruction.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/IoPipe.h"
#include "osx/OsxRawIoPipeManager.h"
#include "utils/pointer/SimpleRefPtr.h"
#include "simplatform/Simulation.h"

namespace bench {

// The stock echo64 model under the identifiers of one device-table row.
sim::DeviceModel echo64Device(int tableRow);

class SimulatedPipe {
public:
    SimulatedPipe(sim::ClockKind clock, const sim::DeviceModel& model,
                  std::shared_ptr<sim::DeviceBehaviour> behaviour);
    ~SimulatedPipe();
    SimulatedPipe(const SimulatedPipe&) = delete;
    SimulatedPipe& operator=(const SimulatedPipe&) = delete;

    // Null when the pipe could not be set up.
    AIoPipe* pipe() const { return pipe_.Get(); }
    sim::DeviceId device() const { return device_; }

private:
    sim::DeviceId device_;
    std::unique_ptr<COsxRawIoPipeManager> manager_;
    NVexmoorPointer::CSimpleRefPtr<AIoPipe> pipe_;
};

// Caller-owned packet buffers and the packet list over them.
class PacketBuffers {
public:
    PacketBuffers(std::size_t count, std::size_t size);
    const std::vector<unsigned char*>& list() const { return list_; }
    std::vector<std::uint8_t>& at(std::size_t index) { return buffers_[index]; }

private:
    std::vector<std::vector<std::uint8_t>> buffers_;
    std::vector<unsigned char*> list_;
};

}  // namespace bench
