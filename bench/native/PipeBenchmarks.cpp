// The back end's hot paths on the virtual clock with zero-latency devices, so
// that what is timed is the pipe's own work and the platform calls it makes:
// write-read transactions of 1 to 1000 packets, the continuous read with
// packets waiting, and the enumeration of unchanged devices.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "BenchMain.h"
#include "SimulatedPipe.h"
#include "osx/OsxRawIoPipeManager.h"
#include "tests/support/AllocationCounter.h"

namespace bench {
namespace {

using testsupport::allocationsMade;
using testsupport::AllocationAttribution;
using testsupport::AttributedAllocations;

// Passes made with attribution on, apart from the timed loop. The write-read benchmark divides
// this by its packet count.
const int g_attributedPasses = 1000;

void reportAllocations(benchmark::State& state, std::uint64_t timedAllocations,
                       const AttributedAllocations& attributed, int attributedPasses)
{
    state.counters["allocs/op"] =
        benchmark::Counter(static_cast<double>(timedAllocations), benchmark::Counter::kAvgIterations);
    state.counters["product_allocs/op"] = static_cast<double>(attributed.product) / attributedPasses;
    state.counters["platform_allocs/op"] = static_cast<double>(attributed.foreign) / attributedPasses;
}

void WriteReadMultiplePackets(benchmark::State& state)
{
    const auto numPackets = static_cast<std::size_t>(state.range(0));
    SimulatedPipe fixture(sim::ClockKind::Virtual, echo64Device(0), sim::echo(sim::Duration::zero()));
    AIoPipe* pipe = fixture.pipe();
    if (pipe == nullptr) {
        state.SkipWithError("the echo device's pipe could not be set up");
        return;
    }
    PacketBuffers write(numPackets, static_cast<std::size_t>(pipe->GetOutputReportSize()));
    PacketBuffers read(numPackets, static_cast<std::size_t>(pipe->GetInputReportSize()));
    for (std::size_t i = 0; i < numPackets; ++i)
        for (std::size_t j = 0; j < write.at(i).size(); ++j)
            write.at(i)[j] = static_cast<std::uint8_t>(i * 7 + j);

    // The first transaction grows the staging buffer; its echo proves the path.
    std::int32_t numRead = 0;
    if (!pipe->WriteReadMultiplePackets(write.list(), read.list(), &numRead, 0) ||
        numRead != static_cast<std::int32_t>(numPackets)) {
        state.SkipWithError("the warm-up transaction failed");
        return;
    }
    for (std::size_t i = 0; i < numPackets; ++i) {
        if (read.at(i) != write.at(i)) {
            state.SkipWithError("the echo came back different");
            return;
        }
    }

    const std::uint64_t allocationsBefore = allocationsMade();
    for (auto _ : state) {
        if (!pipe->WriteReadMultiplePackets(write.list(), read.list(), &numRead, 0)) {
            state.SkipWithError("a transaction failed");
            return;
        }
    }
    const std::uint64_t timedAllocations = allocationsMade() - allocationsBefore;

    // Walking the stack of every allocation is slow: about 1000 packets' worth.
    const int passes = std::max(1, g_attributedPasses / static_cast<int>(numPackets));
    AttributedAllocations attributed;
    {
        AllocationAttribution attribution;
        for (int i = 0; i < passes; ++i)
            pipe->WriteReadMultiplePackets(write.list(), read.list(), &numRead, 0);
        attributed = attribution.counts();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(numPackets));
    reportAllocations(state, timedAllocations, attributed, passes);
}

void ContinuousRead(benchmark::State& state)
{
    SimulatedPipe fixture(sim::ClockKind::Virtual, echo64Device(0), sim::streamOnDemand(64));
    AIoPipe* pipe = fixture.pipe();
    if (pipe == nullptr || !pipe->StartContinuousRead()) {
        state.SkipWithError("the stream could not be started");
        return;
    }
    std::uint8_t packet[64];
    // Warm-up past one turn of the ring, checking the stream is whole.
    if (!pipe->ContinuousRead(packet)) {
        state.SkipWithError("no first packet");
        return;
    }
    std::uint32_t expected = sim::sequenceNumber(packet) + 1;
    for (int i = 0; i < 2500; ++i, ++expected) {
        if (!pipe->ContinuousRead(packet) || sim::sequenceNumber(packet) != expected) {
            state.SkipWithError("the warm-up stream has a gap");
            return;
        }
    }

    std::uint64_t timedAllocations = 0;
    {
        const std::uint64_t allocationsBefore = allocationsMade();
        for (auto _ : state) {
            if (!pipe->ContinuousRead(packet)) {
                state.SkipWithError("no packet was waiting");
                return;
            }
        }
        timedAllocations = allocationsMade() - allocationsBefore;
    }
    // Every timed call took exactly one packet, in order.
    expected += static_cast<std::uint32_t>(state.iterations());
    if (!pipe->ContinuousRead(packet) || sim::sequenceNumber(packet) != expected) {
        state.SkipWithError("the timed stream lost or reordered packets");
        return;
    }

    AttributedAllocations attributed;
    const int passes = g_attributedPasses;
    {
        AllocationAttribution attribution;
        for (int i = 0; i < passes; ++i)
            pipe->ContinuousRead(packet);
        attributed = attribution.counts();
    }
    pipe->StopContinuousRead();
    state.SetItemsProcessed(state.iterations());
    reportAllocations(state, timedAllocations, attributed, passes);
}

void UpdateIoPipes(benchmark::State& state)
{
    const int numDevices = static_cast<int>(state.range(0));
    sim::reset();
    sim::useClock(sim::ClockKind::Virtual);
    for (int i = 0; i < numDevices; ++i)
        sim::plug(echo64Device(i % 2), sim::silent());
    {
        COsxRawIoPipeManager manager;
        manager.UpdateIoPipes();
        const auto pipesBefore = manager.GetIoPipes();
        if (static_cast<int>(pipesBefore.size()) != numDevices) {
            state.SkipWithError("not every device got a pipe");
            return;
        }

        std::uint64_t timedAllocations = 0;
        {
            const std::uint64_t allocationsBefore = allocationsMade();
            for (auto _ : state)
                manager.UpdateIoPipes();
            timedAllocations = allocationsMade() - allocationsBefore;
        }

        // One more update with the record on: nothing may be set up again.
        const std::size_t mark = sim::mark();
        manager.UpdateIoPipes();
        const std::size_t setUps = sim::countCalls("IOCreatePlugInInterfaceForService", mark) +
                                   sim::countCalls("USBInterfaceOpen", mark) +
                                   sim::countCalls("USBDeviceOpen", mark);
        state.counters["platform_calls/op"] = static_cast<double>(sim::callsSince(mark).size());
        state.counters["set_ups"] = static_cast<double>(setUps);
        sim::setRecording(false);
        const auto pipesAfter = manager.GetIoPipes();
        bool samePipes = pipesAfter.size() == pipesBefore.size();
        for (std::size_t i = 0; samePipes && i < pipesAfter.size(); ++i)
            samePipes = pipesAfter[i].Get() == pipesBefore[i].Get();
        if (setUps != 0 || !samePipes) {
            state.SkipWithError("an update of unchanged devices set pipes up again");
            return;
        }

        AttributedAllocations attributed;
        {
            AllocationAttribution attribution;
            for (int i = 0; i < 10; ++i)
                manager.UpdateIoPipes();
            attributed = attribution.counts();
        }
        reportAllocations(state, timedAllocations, attributed, 10);
        state.SetItemsProcessed(state.iterations() * numDevices);
    }
    const std::string report = sim::accountingReport();
    if (!report.empty())
        state.SkipWithError(("the platform was not given everything back: " + report).c_str());
    sim::reset();
}

}  // namespace

void registerBenchmarks(bool smoke)
{
    // The back end is linked into this program: an allocation is the product's
    // when its first caller outside the runtime is the program's own code.
    testsupport::registerProductObjectOf(reinterpret_cast<const void*>(&registerBenchmarks));
    testsupport::registerForeignLibrary("libSimPlatform");
    auto sized = [smoke](benchmark::internal::Benchmark* b) {
        if (smoke)
            b->Iterations(10);
        return b;
    };
    sized(benchmark::RegisterBenchmark("WriteReadMultiplePackets", WriteReadMultiplePackets))
        ->Arg(1)->Arg(10)->Arg(100)->Arg(1000);
    sized(benchmark::RegisterBenchmark("ContinuousRead", ContinuousRead));
    // The simulated registry keeps every handle it ever gave out and scans
    // them all on each matching, so updates slow down the more were made:
    // short runs on fresh buses, many of them, keep that out of the figure.
    auto updates = benchmark::RegisterBenchmark("UpdateIoPipes", UpdateIoPipes)->Arg(1)->Arg(16)->Arg(128);
    if (smoke)
        updates->Iterations(10);
    else
        updates->Iterations(100)->Repetitions(15)->ReportAggregatesOnly(true);
}

}  // namespace bench
