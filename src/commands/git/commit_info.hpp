#pragma once
// One commit as the history list and the commit and amend commands reply
// with it, and how it is read from git's log output.
//
// Fields are separated by the unit separator (0x1F, `%x1f`): unlike "|" it
// cannot occur in a name, an address, a date or a hash, so an author called
// "A | B" does not shift the fields. The subject comes last and takes the
// rest of the line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "dispatch/json_writer.hpp"
#include "core/result.hpp"

namespace tw {

struct CommitInfo {
  std::string hash;
  std::string short_hash;
  std::string message;  // the subject line; may be empty
  std::string author;
  std::string author_email;
  std::string date;  // strict ISO 8601, as git prints it
  std::vector<std::string> parents;  // full hashes, first parent first
};

Json to_json(const CommitInfo& commit);
// The same JSON object, written as text.
void write_json(JsonWriter& w, const CommitInfo& commit);

// git's --format for one CommitInfo line: hash, short hash, author name,
// author e-mail, author date, parents, subject.
inline constexpr const char* kCommitInfoFormat = "--format=%H%x1f%h%x1f%an%x1f%ae%x1f%aI%x1f%P%x1f%s";

// One line of kCommitInfoFormat output (without its line break). nullopt
// when the line has fewer than seven fields.
std::optional<CommitInfo> parse_commit_info_line(std::string_view line);

// Every line of a kCommitInfoFormat output that reads as a commit, in order.
// Lines end at LF (a CR before it goes too); shorter lines are skipped.
std::vector<CommitInfo> parse_commit_info_lines(std::string_view output);

// The commit a revision names ("HEAD", a hash), read with one `git log -1`.
// Fails with run_git's message, or "Failed to read commit '<revision>'" when
// git prints no commit line. The revision is not checked here: callers pass
// a hash or a fixed name, or check it first.
Result<CommitInfo> read_commit_info(const std::string& repo_path, const std::string& revision);

}  // namespace tw
