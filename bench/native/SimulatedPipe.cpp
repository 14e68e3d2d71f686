/*
 * Sets up a simulated platform with one device and finds that device's pipe through the real
 * manager, then tears both down and reports what was not given back. The platform's state is
 * global and is reset at both ends, so only one fixture may live at a time.
 */
#include "SimulatedPipe.h"

#include <cstdio>

#include "common/SupportedUsbDevices.h"

namespace bench {

// The row is not range-checked; the caller must pass a valid index.
sim::DeviceModel echo64Device(int tableRow)
{
    const CUsbDeviceId& row = g_SupportedUsbDevices[tableRow];
    return sim::echo64Model(static_cast<std::uint16_t>(row.m_VendorId),
                            static_cast<std::uint16_t>(row.m_ProductId));
}

SimulatedPipe::SimulatedPipe(sim::ClockKind clock, const sim::DeviceModel& model,
                             std::shared_ptr<sim::DeviceBehaviour> behaviour)
{
    sim::reset();
    sim::useClock(clock);
    device_ = sim::plug(model, std::move(behaviour));
    manager_ = std::make_unique<COsxRawIoPipeManager>();
    manager_->UpdateIoPipes();
    const auto pipes = manager_->GetIoPipes();
    // With no pipe or several, pipe_ keeps its initial value.
    if (pipes.size() == 1)
        pipe_ = pipes[0];
}

SimulatedPipe::~SimulatedPipe()
{
    // The pipe and the manager must go first, or the report would list what they still hold.
    pipe_ = NVexmoorPointer::CSimpleRefPtr<AIoPipe>();
    manager_.reset();
    // A leak in a benchmark's path is a fault like any other: say so loudly.
    const std::string report = sim::accountingReport();
    if (!report.empty())
        std::fprintf(stderr, "simulated platform not clean after the run:\n%s\n", report.c_str());
    sim::reset();
}

PacketBuffers::PacketBuffers(std::size_t count, std::size_t size)
    : buffers_(count, std::vector<std::uint8_t>(size))
{
    // Points into buffers_, whose vectors must therefore not be resized afterwards.
    for (auto& buffer : buffers_)
        list_.push_back(buffer.data());
}

}  // namespace bench
