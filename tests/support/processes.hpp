#pragma once
// Watching processes that a test's child left behind.

#include <sys/types.h>

#include <string>
#include <vector>

namespace tw::test {

// True once `pid` has ended: no such process, or a zombie nobody has
// reaped yet.
bool process_gone(pid_t pid);

// Waits until `pid` has ended, up to an outer bound that only stops a hang;
// false if it is still alive then (the caller ends it).
bool wait_until_gone(pid_t pid);

// The parent of `pid` (-1 when it cannot be read).
pid_t parent_of(pid_t pid);

// The nearest ancestor of `pid` whose command name is `name`, -1 when there
// is none.
pid_t ancestor_named(pid_t pid, const std::string& name);

// This process's children whose command name is `name`.
std::vector<pid_t> own_children_named(const std::string& name);

// The process ids listed in a file, one a line (none when it is missing).
std::vector<pid_t> pids_in_file(const std::string& path);

}  // namespace tw::test
