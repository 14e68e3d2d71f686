/*
 * Takes --smoke out of the command line, registers the program's benchmarks, hands the remaining
 * arguments to the benchmark library and turns the outcome into an exit code: 0 for success, 1
 * when a run reported an error, 2 for an unknown argument.
 */
#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// The console table without colours, remembering whether any run failed.
class FailureNoticingReporter : public benchmark::ConsoleReporter {
public:
    FailureNoticingReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // The flag only ever goes up, so an early error survives later batches that succeed.
        for (const Run& run : runs)
            failed_ = failed_ || run.error_occurred;
        ConsoleReporter::ReportRuns(runs);
    }
    bool failed() const { return failed_; }

private:
    bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv)
{
    bool smoke = false;
    // The library would report --smoke as unrecognized, so it gets this filtered copy.
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0)
            smoke = true;
        else
            arguments.push_back(argv[i]);
    }
    int count = static_cast<int>(arguments.size());
    bench::registerBenchmarks(smoke);
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 2;
    FailureNoticingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.failed() ? 1 : 0;
}
