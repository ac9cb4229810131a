// Lines per second that eight threads can hand to the buffered logger while
// its one-second timer writes them to a session log.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"

namespace {

quillmarsh::FileLogger& benchLog() {
    static quillmarsh::FileLogger* log = [] {
        auto folder =
            std::filesystem::temp_directory_path() / ("qm-bench-log-" + std::to_string(getpid()));
        quillmarsh::FileLogger::Options options;
        options.candidates = {folder};
        options.redirectStandardError = false;
        options.storePathInDefaults = false;
        options.reportToSystemLog = false;
        return new quillmarsh::FileLogger(options);
    }();
    return *log;
}

quillmarsh::BufferedLogger& benchLogger() {
    static quillmarsh::BufferedLogger* logger = new quillmarsh::BufferedLogger(&benchLog(), 1.0);
    return *logger;
}

void BM_BufferedLog(benchmark::State& state) {
    auto& logger = benchLogger();
    const std::string message =
        "🔎 SearchIndex: indicizzate 128 immagini in /home/user/Pictures/2024";
    for (auto _ : state) logger.append(message);
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        // Include the cost of writing what was handed over.
        logger.flushSynchronously();
    }
}

}  // namespace

BENCHMARK(BM_BufferedLog)->Threads(8)->UseRealTime()->MinTime(2.0);

int main(int argc, char** argv) {
    // The logger prints every line to standard output too; keep the report readable.
    std::freopen("/dev/null", "w", stdout);
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
