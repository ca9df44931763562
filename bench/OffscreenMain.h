#pragma once

// Main of the benchmark programs that measure widgets without a screen.

#include <QApplication>

#include <cstdio>
#include <exception>

#include "bench/BenchSupport.h"

namespace panobench {

// Runs the program's benchmarks on Qt's offscreen platform with five repetitions in random order,
// so that the figures compared share the machine's load, then lets report print the ratio lines.
// Returns the exit code of the program.
template <class Report>
int RunOffscreen(int argc, char** argv, const char* program, Report report) {
  try {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    RatioReporter reporter;
    RunBenchmarks(argc, argv, reporter,
                  {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true",
                   "--benchmark_report_aggregates_only=true"});
    report(reporter);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", program, error.what());
    return 1;
  }
}

}  // namespace panobench
