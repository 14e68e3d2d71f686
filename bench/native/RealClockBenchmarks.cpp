// What a waiting thread costs on the real clock.
//
// A write-read transaction to a device that never answers runs into its time
// limit (2.1 seconds for one packet by default). The thread must sleep in the
// run loop meanwhile, so its CPU time stays far below a millisecond and it
// wakes only a few times.
//
// A transaction to a device that answers after a latency (125 us is one
// high-speed microframe) sleeps once, until the answer: its CPU time beside
// the zero-latency transaction's on the same clock is what that sleep costs.
// The simulated bus wakes the thread with a timer, which Linux lets fire late
// by the thread's timer slack (50 us unless set): a run with 1 ns of slack
// shows how much of the wall time beyond the latency that is.
#include <benchmark/benchmark.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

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

rusage threadUsage()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage;
}

long voluntarySwitches()
{
    return threadUsage().ru_nvcsw;
}

// The echo model's pipe on the real clock, with one packet to write and one to
// read of its report sizes.
class OnePacketPipe {
public:
    explicit OnePacketPipe(std::shared_ptr<sim::DeviceBehaviour> behaviour)
        : fixture_(sim::ClockKind::Real, echo64Device(0), std::move(behaviour)),
          write_(1, isSetUp() ? static_cast<std::size_t>(fixture_.pipe()->GetOutputReportSize()) : 0),
          read_(1, isSetUp() ? static_cast<std::size_t>(fixture_.pipe()->GetInputReportSize()) : 0)
    {
    }

    bool isSetUp() const { return fixture_.pipe() != nullptr; }
    bool writeRead(std::int32_t timeoutOverride, std::int32_t* numRead)
    {
        return fixture_.pipe()->WriteReadMultiplePackets(write_.list(), read_.list(), numRead, timeoutOverride);
    }
    PacketBuffers& write() { return write_; }
    PacketBuffers& read() { return read_; }

private:
    SimulatedPipe fixture_;
    PacketBuffers write_;
    PacketBuffers read_;
};

// range(0): the time limit override in milliseconds; 0 takes the default.
void TimedOutTransaction(benchmark::State& state)
{
    OnePacketPipe pipe(sim::silent());
    if (!pipe.isSetUp()) {
        state.SkipWithError("the pipe could not be set up");
        return;
    }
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
        const bool answered = pipe.writeRead(timeout, &numRead);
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

// Sets the calling thread's timer slack for its lifetime; 0 keeps it as it is.
class TimerSlack {
public:
    explicit TimerSlack(long nanoseconds) : previous_(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0))
    {
        if (nanoseconds != 0)
            prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(nanoseconds), 0, 0, 0);
    }
    ~TimerSlack() { prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(previous_), 0, 0, 0); }
    TimerSlack(const TimerSlack&) = delete;
    TimerSlack& operator=(const TimerSlack&) = delete;

private:
    const long previous_;
};

// range(0): the device's latency in microseconds; range(1): the timer slack in
// nanoseconds, 0 for the thread's own.
void AnsweredTransaction(benchmark::State& state)
{
    TimerSlack slack(static_cast<long>(state.range(1)));
    OnePacketPipe pipe(sim::echo(std::chrono::microseconds(state.range(0))));
    if (!pipe.isSetUp()) {
        state.SkipWithError("the pipe could not be set up");
        return;
    }
    std::fill(pipe.write().at(0).begin(), pipe.write().at(0).end(), 0x5a);
    std::int32_t numRead = 0;
    if (!pipe.writeRead(0, &numRead) || pipe.read().at(0) != pipe.write().at(0)) {
        state.SkipWithError("the first transaction got no echo");
        return;
    }

    const double threadStart = threadCpuSeconds();
    const rusage usageStart = threadUsage();
    for (auto _ : state) {
        if (!pipe.writeRead(0, &numRead)) {
            state.SkipWithError("a transaction failed");
            return;
        }
    }
    const rusage usageEnd = threadUsage();
    const auto perTransaction = benchmark::Counter::kAvgIterations;
    state.counters["thread_cpu_us"] = benchmark::Counter(1e6 * (threadCpuSeconds() - threadStart), perTransaction);
    state.counters["voluntary_switches"] =
        benchmark::Counter(static_cast<double>(usageEnd.ru_nvcsw - usageStart.ru_nvcsw), perTransaction);
    state.counters["involuntary_switches"] =
        benchmark::Counter(static_cast<double>(usageEnd.ru_nivcsw - usageStart.ru_nivcsw), perTransaction);
}

}  // namespace

void registerBenchmarks(bool smoke)
{
    benchmark::RegisterBenchmark("AnsweredTransaction", AnsweredTransaction)
        ->ArgNames({"latency_us", "timer_slack_ns"})
        ->Args({0, 0})
        ->Args({125, 0})
        ->Args({125, 1})
        ->Iterations(smoke ? 10 : 4000)
        ->Repetitions(smoke ? 1 : 5)
        ->ComputeStatistics("min", [](const std::vector<double>& values) {
            return *std::min_element(values.begin(), values.end());
        })
        ->DisplayAggregatesOnly(!smoke)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("TimedOutTransaction", TimedOutTransaction)
        ->Arg(smoke ? 20 : 0)
        ->Iterations(smoke ? 1 : 3)
        ->UseRealTime()
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMillisecond);
}

}  // namespace bench
