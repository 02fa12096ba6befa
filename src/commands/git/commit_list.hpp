#pragma once
// The flat commit list: one page of the commits reachable from all
// references and HEAD, in git's default log order.

#include <cstdint>
#include <string>
#include <vector>

#include "commands/git/commit_info.hpp"
#include "core/byte_buffer.hpp"
#include "core/result.hpp"

namespace tw {

// At most `limit` commits after passing over `skip`. Fails with
// "Not a valid git repository" or run_git's message.
Result<std::vector<CommitInfo>> list_commits(const std::string& repo_path, std::uint32_t limit, std::uint32_t skip);

// list_commits' reply as JSON text, each commit read and written as git
// prints its line.
Result<ByteBuffer> list_commits_json(const std::string& repo_path, std::uint32_t limit, std::uint32_t skip);

}  // namespace tw
