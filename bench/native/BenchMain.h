// The common main of the benchmark programs: each program registers its
// benchmarks, full size or, with --smoke, tiny enough for a test run; the
// program fails when any benchmark reported an error.
#pragma once

namespace bench {

// Defined by each benchmark program.
void registerBenchmarks(bool smoke);

}  // namespace bench
