#pragma once
// Bounds that end a dead connection where it happens, in the transport git
// and Git LFS use, so that nothing else needs a clock: a slow transfer that
// moves bytes, a long local hook, a server's hook behind a remote that keeps
// its link alive, a big Git LFS object on a slow link all run to their end,
// while a remote that accepts and never answers ends in about two minutes.
//
// The bounds are configuration values given to every git run (and through
// it to Git LFS, ssh and every hook) at the lowest precedence git knows: a
// system-level configuration file of this program's own that holds them and
// then includes git's real system file. Whatever the user configured
// anywhere (system, global, repository, worktree, a URL-specific key) comes
// later and wins. An ssh command is only given when the environment names
// none (GIT_SSH_COMMAND, GIT_SSH), as core.sshCommand would override GIT_SSH.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw {

struct TransportBounds {
  // http(s): a transfer below one byte a second for this long ends
  // (http.lowSpeedLimit / http.lowSpeedTime). A push is watched instead
  // (http_watch.hpp): a server that sends nothing at all for this long
  // while a request is outstanding ends it.
  std::chrono::seconds http_low_speed_time{120};
  // ssh: a server that does not finish connecting within this long, or
  // leaves `ssh_alive_count` keep-alives sent every `ssh_alive_interval`
  // unanswered, ends the connection.
  std::chrono::seconds ssh_connect_timeout{120};
  std::chrono::seconds ssh_alive_interval{15};
  int ssh_alive_count = 8;
  // Git LFS: a connection on which nothing is read or written for this long
  // fails (git-lfs's own default); a failed object is tried this many more
  // times instead of eight.
  std::chrono::seconds lfs_activity_timeout{30};
  int lfs_max_retries = 1;
};

// For tests and embedders: the bounds every later git run gets.
TransportBounds transport_bounds();
void set_transport_bounds(const TransportBounds& bounds);

// The environment changes that give a git run the bounds: GIT_CONFIG_SYSTEM
// set to this program's file (GIT_CONFIG_NOSYSTEM, when the user set it,
// removed: the file then includes no system file, as git would read none).
// The file lives in the user's cache folder (<XDG_CACHE_HOME or
// ~/.cache>/tarnwell/git, private to the user), named by its content, so
// every process of the program shares it and none leaves one behind.
// Empty when the file cannot be made or git's system file cannot be found;
// git then runs with its own defaults, and the user's configuration is
// never lost. Thread-safe; a file something removed or changed is written
// again. With `http_watched` the file leaves curl's speed check out: the
// run's server is watched for life instead, and the user's own
// http.lowSpeed* settings, when there are any, still apply.
struct TransportEnvironment {
  std::vector<std::pair<std::string, std::string>> set;
  std::vector<std::string> unset;
};
TransportEnvironment transport_environment(bool http_watched = false);

// The file git reads as its system configuration, as git itself names it
// (`git config --system --edit`). Asking costs a git run (and its editor),
// so the answer is kept in `folder` (private to the user) for the git
// program it came from, named by its path and file identity: a later
// process asks again only once another git is found first on the PATH or
// the program was replaced. nullopt when git cannot say.
std::optional<std::string> git_system_file(const std::string& folder);

// The configuration text itself (for `bounds`, including `system_file` when
// not empty, with core.sshCommand when `with_ssh`, without the http speed
// check when `http_watched`).
std::string transport_config_text(const TransportBounds& bounds, const std::string& system_file, bool with_ssh,
                                  bool http_watched = false);

// A line of this program's own naming the dead peer, when git's error text
// shows that one of the bounds ended the run: git's http transport
// ("Operation too slow"), ssh ("Timeout, server ... not responding",
// "Connection timed out during banner exchange") or Git LFS ("i/o timeout",
// naming its server's URL). Empty otherwise.
std::string dead_transport_line(std::string_view git_error);

}  // namespace tw
