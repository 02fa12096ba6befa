#pragma once
// Who ends a child that its run can no longer end.
//
// The child guardian (start_child_guardian, process.hpp) ends the watched
// groups that are still alive once this process has ended, in any way.
//
// A run parent stands between a run and its program when the run asks for
// more than one process group gives:
//  - Ending everything (`end_group_on_exit`): the parent is a subreaper
//    (PR_SET_CHILD_SUBREAPER) of all the program starts, so whatever it left
//    behind, in any session, comes to the parent once orphaned. When the
//    program has exited, when the parent is sent SIGTERM, or when this
//    process ends, it sends SIGTERM to every descendant, SIGKILL after the
//    grace, reaps them all, and only then exits, with the program's status.
//  - Being left to finish (`left_to_finish`): the program is given no
//    death signal and the guardian is not told of it. The parent holds
//    copies of our ends of the program's output pipes; once this process
//    has ended it reads and drops whatever comes, so that the program's
//    writes never fail, until the program exits. It exits with the
//    program's status as soon as the program has exited.
// In both forms the program stays in the parent's session and process
// group, so that ending the group still reaches the program directly.

#include <sys/types.h>

#include <chrono>

#include "core/process_internals.hpp"
#include "core/result.hpp"

namespace tw::process_detail {

// What a run parent that ends descendants is given beyond its own grace
// before its group is killed outright, so that it can send its SIGKILLs
// and reap first.
inline constexpr std::chrono::milliseconds kRunParentMargin{2000};

// The live groups: known to the guardian and to end_all_children.
void register_child(pid_t pid, bool ends_descendants);
void unregister_child(pid_t pid);

// The signal a child gets when the thread that started it ends: SIGTERM
// when the guardian follows up with SIGKILL, SIGKILL when there is none.
int parent_death_signal();

struct RunParentPlan {
  bool left_to_finish = false;  // else it ends every descendant
  std::chrono::milliseconds grace{2000};  // SIGTERM to SIGKILL
  // Our ends of the program's output pipes (left to finish only); -1: none.
  int drain_fds[3] = {-1, -1, -1};
};

// Forks the run parent, which starts `program` under itself; fails with the
// operating system's description when either cannot be started.
Result<pid_t> start_run_parent(SpawnPlan& program, const RunParentPlan& plan);

}  // namespace tw::process_detail
