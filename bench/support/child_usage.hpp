// Runs a process as a user's shell would and measures it with the children
// it waited for: wall time, CPU (user + system), largest resident size.
// Processes are started from a small process forked before main, so that
// the size is theirs alone, never the memory the benchmark holds or once
// held (a repository it generated in the same run).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace tw::bench {

using Argv = std::vector<std::string>;

struct Figures {
  double wall_ms = 0;
  double cpu_ms = 0;
  double peak_mb = 0;
  std::size_t out_bytes = 0;
};

// Runs one process in a session of its own, its standard output read and
// dropped (counted), standard error to /dev/null; the environment is this
// process's with the `extra` "NAME=value" entries added. Throws when it
// cannot start.
Figures run_one(const Argv& argv, const std::vector<std::string>& extra = {});

double median(std::vector<double> v);

// The runs one after another, their figures summed (the peak: the largest).
Figures run_all(const std::vector<Argv>& lines, const std::vector<std::string>& extra = {});

// The last turn's figures of each side.
struct Turns {
  Figures ours;
  Figures bare;
};

// `ours` and the `bare` runs (with `bare_env`) measured in turns, each
// going first every other iteration so neither always finds the caches
// warm; each iteration's time is ours. Sets the counters wall_ratio and
// cpu_ratio (ours over bare, medians) and ours_ms and git_ms (medians).
Turns take_turns(benchmark::State& state, const Argv& ours, const std::vector<Argv>& bare,
                 const std::vector<std::string>& bare_env);

}  // namespace tw::bench
