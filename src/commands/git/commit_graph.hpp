#pragma once
// One page of the history for the commit graph: the commits reachable from
// HEAD, the local and remote-tracking branches and the tags, in topological
// order (no commit after one of its parents).
//
// git is started here directly (not through run_git): in the repository
// folder, in the user's own locale and without the runner's -c options, with
// NUL-separated fields. Only the variables that would point git at another
// repository (GIT_DIR and the like) are removed from the environment.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_buffer.hpp"
#include "core/json.hpp"
#include "dispatch/json_writer.hpp"
#include "core/result.hpp"

namespace tw {

struct GraphAuthor {
  std::string name;
  std::string date;   // strict ISO 8601
  std::string email;  // may be empty
};

struct GraphCommitDetail {
  GraphAuthor author;
  std::string message;  // the subject
};

struct GraphParent {
  std::string sha;
};

struct GraphCommit {
  std::string sha;
  GraphCommitDetail commit;
  std::vector<GraphParent> parents;  // first parent first
};

Json to_json(const GraphCommit& commit);

// The git arguments of one page (after "git").
std::vector<std::string> commit_graph_args(std::uint32_t limit, std::uint32_t skip);

// Lines of the NUL-separated format; lines with fewer than six fields are
// skipped.
std::vector<GraphCommit> parse_commit_graph(std::string_view output);

// Failures: "Not a valid git repository"; "Failed to run git log: <error>"
// when git cannot start; "Git log failed: <git's standard error, untrimmed>".
Result<std::vector<GraphCommit>> read_commit_graph(const std::string& repo_path, std::uint32_t limit,
                                                   std::uint32_t skip);

// The reply: the list of commits, then an always empty list.
Json commit_graph_reply(const std::vector<GraphCommit>& commits);

// One GraphCommit's JSON object, written as text.
void write_json(JsonWriter& w, const GraphCommit& commit);

// The command's whole reply as JSON text (the same bytes as
// commit_graph_reply prints), each commit read and written as git prints it.
Result<ByteBuffer> commit_graph_json(const std::string& repo_path, std::uint32_t limit, std::uint32_t skip);

}  // namespace tw
