// Runs a process as a user's shell would and measures it with the children
// it waited for: wall time, CPU (user + system), largest resident size.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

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

}  // namespace tw::bench
