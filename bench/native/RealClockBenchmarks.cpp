// What a waiting thread costs on the real clock: a write-read transaction to a
// device that never answers runs into its time limit (2.1 seconds for one
// packet by default). The thread must sleep in the run loop meanwhile, so its
// CPU time stays far below a millisecond and it wakes only a few times.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <ctime>

#include "BenchMain.h"
#include "SimulatedPipe.h"

namespace bench {
namespace {

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

long voluntarySwitches()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// range(0): the time limit override in milliseconds; 0 takes the default.
void TimedOutTransaction(benchmark::State& state)
{
    SimulatedPipe fixture(sim::ClockKind::Real, echo64Device(0), sim::silent());
    AIoPipe* pipe = fixture.pipe();
    if (pipe == nullptr) {
        state.SkipWithError("the pipe could not be set up");
        return;
    }
    PacketBuffers write(1, static_cast<std::size_t>(pipe->GetOutputReportSize()));
    PacketBuffers read(1, static_cast<std::size_t>(pipe->GetInputReportSize()));
    const auto timeout = static_cast<std::int32_t>(state.range(0));
    const double expectedSeconds =
        (timeout != 0 ? timeout : AIoPipe::GetReadPacketTimeout(1)) / 1000.0;

    double threadCpu = 0;
    double processCpu = 0;
    double wall = 0;
    long switches = 0;
    for (auto _ : state) {
        const double threadStart = threadCpuSeconds();
        const double processStart = processCpuSeconds();
        const long switchesStart = voluntarySwitches();
        const auto wallStart = std::chrono::steady_clock::now();
        std::int32_t numRead = 0;
        const bool answered = pipe->WriteReadMultiplePackets(write.list(), read.list(), &numRead, timeout);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - wallStart;
        threadCpu += threadCpuSeconds() - threadStart;
        processCpu += processCpuSeconds() - processStart;
        switches += voluntarySwitches() - switchesStart;
        wall += elapsed.count();
        if (answered || numRead != 0) {
            state.SkipWithError("a silent device answered");
            return;
        }
        if (elapsed.count() < expectedSeconds) {
            state.SkipWithError("the transaction gave up before its time limit");
            return;
        }
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["wall_ms"] = 1e3 * wall / iterations;
    state.counters["thread_cpu_ms"] = 1e3 * threadCpu / iterations;
    state.counters["process_cpu_ms"] = 1e3 * processCpu / iterations;
    state.counters["wakeups"] = static_cast<double>(switches) / iterations;
}

}  // namespace

void registerBenchmarks(bool smoke)
{
    benchmark::RegisterBenchmark("TimedOutTransaction", TimedOutTransaction)
        ->Arg(smoke ? 20 : 0)
        ->Iterations(smoke ? 1 : 3)
        ->UseRealTime()
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMillisecond);
}

}  // namespace bench
