#pragma once

// Shared by the benchmark programs: a console reporter that remembers each benchmark's time and counters, the
// ratio line every program prints after its table, and a temporary folder for fixtures.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace panobench {

// Shows the usual table and keeps, per benchmark function, its median run (or its only run without repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
public:
  RatioReporter() : benchmark::ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& reports) override {
    benchmark::ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const std::string& name = run.run_name.function_name;
      if (run.error_occurred) continue;
      if (median || (run.run_type == Run::RT_Iteration && !medians_.count(name))) runs_[name] = run;
      if (median) medians_[name] = true;
    }
  }

  // Real time of one iteration of the named benchmark in seconds; raises when it did not run.
  double Seconds(const std::string& name) const {
    const Run& run = Find(name);
    return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
  }

  double Counter(const std::string& name, const std::string& counter) const {
    const Run& run = Find(name);
    const auto found = run.counters.find(counter);
    if (found == run.counters.end()) throw std::runtime_error(name + " has no counter " + counter);
    return found->second.value;
  }

  bool Ran(const std::string& name) const { return runs_.count(name) != 0; }

private:
  const Run& Find(const std::string& name) const {
    const auto found = runs_.find(name);
    if (found == runs_.end()) throw std::runtime_error(name + " did not run");
    return found->second;
  }

  std::map<std::string, Run> runs_;
  std::map<std::string, bool> medians_;
};

// The one line each measured figure ends with.
inline void PrintRatio(const std::string& name, double ratio, double target) {
  std::cout << std::flush;
  std::printf("%s: ratio %.3f (target <= %g)\n", name.c_str(), ratio, target);
  std::fflush(stdout);
}

// The ratio of two benchmarks' times, printed when both ran.
inline void PrintTimeRatio(const RatioReporter& reporter, const std::string& name, const std::string& measured,
                           const std::string& reference, double target) {
  if (reporter.Ran(measured) && reporter.Ran(reference))
    PrintRatio(name, reporter.Seconds(measured) / reporter.Seconds(reference), target);
}

// Runs the registered benchmarks with defaults that the command line may override.
inline void RunBenchmarks(int argc, char** argv, RatioReporter& reporter, const std::vector<std::string>& defaults) {
  std::vector<std::string> storage(defaults);
  std::vector<char*> args{argv[0]};
  for (std::string& flag : storage) args.push_back(flag.data());
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) throw std::runtime_error("unknown arguments");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}

// A figure of /proc/self/status in kB (VmRSS, VmHWM, ...).
inline long StatusKb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  throw std::runtime_error("no " + field + " in /proc/self/status");
}

// Sets the high-water mark (VmHWM) to the present resident size; false where the kernel does not allow it.
inline bool ResetHighWaterMark() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// A fresh folder under the system's temporary folder, removed with everything in it when this goes.
class TempDir {
public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "panolot-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
  std::filesystem::path path_;
};

}  // namespace panobench
