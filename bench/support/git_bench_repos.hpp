// Generated git repositories for the benchmarks: made once by `git
// fast-import` and cached under the build tree between runs.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/process.hpp"

namespace tw::bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A positive whole number from the environment, else `fallback`.
long env_size(const char* name, long fallback);

// A git run with the runner's environment; throws when it fails.
ProcessRequest git_request(std::vector<std::string> argv, const std::string& cwd);
ProcessOutcome run_git_or_throw(std::vector<std::string> argv, const std::string& cwd,
                                std::optional<std::string> input = {});

// A repository (branch main) made by `make` unless the cache holds it.
std::string cached_repo(const std::string& name, const std::function<void(const std::string&)>& make);
// Feeds a fast-import stream and checks out main.
void fast_import(const std::string& dir, const std::string& stream);

// Pieces of a fast-import stream.
void add_blob(std::string& s, const std::string& path, const std::string& content);
void add_commit_header(std::string& s, const std::string& ref, long mark, long when, const std::string& message);

// `commits` commits on main, with a side branch merged back every 500
// commits and a tag every 1000, each commit changing one small file.
std::string history_stream(long commits);

// Times `ours` and `bare` once per iteration, taking turns going first so
// that neither profits from caches the other warmed; reports git_ms,
// ours_ms and their ratio, and ours as the iteration time.
template <class Ours, class Bare>
void side_by_side(benchmark::State& state, Ours ours, Bare bare) {
  double git_total = 0, ours_total = 0;
  bool ours_first = false;
  for (auto _ : state) {
    ours_first = !ours_first;
    Clock::duration git_time{}, ours_time{};
    auto time_git = [&] {
      auto t0 = Clock::now();
      bare();
      git_time = Clock::now() - t0;
    };
    auto time_ours = [&] {
      auto t0 = Clock::now();
      ours();
      ours_time = Clock::now() - t0;
    };
    if (ours_first) {
      time_ours();
      time_git();
    } else {
      time_git();
      time_ours();
    }
    git_total += ms(git_time);
    ours_total += ms(ours_time);
    state.SetIterationTime(std::chrono::duration<double>(ours_time).count());
  }
  auto n = static_cast<double>(state.iterations());
  state.counters["git_ms"] = git_total / n;
  state.counters["ours_ms"] = ours_total / n;
  state.counters["ratio"] = ours_total / git_total;
}

}  // namespace tw::bench
