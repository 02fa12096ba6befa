#pragma once
// Remotes, upstream tracking and ahead/behind counts, as git sees them from
// the local remote-tracking references (no network).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace tw {

struct AheadBehind {
  std::uint32_t ahead = 0;
  std::uint32_t behind = 0;
};
Json to_json(const AheadBehind& counts);

struct BranchTracking {
  std::string name;
  std::optional<std::string> upstream;
  std::uint32_t ahead = 0;
  std::uint32_t behind = 0;
  bool gone = false;
};
Json to_json(const BranchTracking& tracking);

// The remote's URL (origin when absent). An http(s) URL's password or token
// is left out, so that it never reaches the interface.
Result<std::string> get_remote_url(const std::string& repo_path, const std::optional<std::string>& remote);

// "https://user:token@host/x" -> "https://host/x"; every other form
// (ssh, scp-like, a user name alone, local paths) is returned unchanged.
std::string without_password(const std::string& url);

// The branch the remote's HEAD names, without "<remote>/"; nullopt when the
// remote has no HEAD reference locally.
Result<std::optional<std::string>> get_default_branch(const std::string& repo_path,
                                                      const std::optional<std::string>& remote);

// HEAD against its upstream; 0 and 0 without an upstream.
Result<AheadBehind> get_ahead_behind(const std::string& repo_path);

// Every local branch with its upstream and git's tracking text read.
Result<std::vector<BranchTracking>> get_branch_tracking(const std::string& repo_path);

// One line of `%(refname:lstrip=2)%00%(upstream:lstrip=2)%00%(upstream:track)`;
// nullopt when its name is empty.
std::optional<BranchTracking> parse_tracking_line(std::string_view line);

}  // namespace tw
