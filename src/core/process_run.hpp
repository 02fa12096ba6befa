#pragma once
// The run loop: one watched child from its start to its reap (steps 4 to 7
// of run_process's protocol in process.hpp).

#include "core/process.hpp"
#include "core/process_internals.hpp"

namespace tw::process_detail {

// Feeds stdin, drains the outputs, ends the child's group when the request
// says so, and reaps the child. A consumer's exception is rethrown once
// the child is reaped.
ProcessOutcome run_spawned(const ProcessRequest& request, Spawned child);

}  // namespace tw::process_detail
