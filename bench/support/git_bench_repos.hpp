// Generated git repositories for the benchmarks: made once by `git
// fast-import` and cached under the build tree between runs.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace tw::bench
