#pragma once
// Hands work from any thread to the GTK main thread, in the order posted.
// Replies and channel messages of one call are posted from the same worker
// thread, so a call's progress messages always run before its reply.

#include <functional>

namespace tw::shell {

// Thread-safe. `task` runs later on the thread of the default main context
// (never inline, even when called from that thread).
void post_to_main(std::function<void()> task);

}  // namespace tw::shell
