#pragma once
// The run of the registered benchmarks that every main ends with, once its application object
// (and any server the benchmarks talk to) is up.

#include <benchmark/benchmark.h>

inline int RunRegisteredBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
