#pragma once
// One commit as the history list and the commit and amend commands reply
// with it, and how it is read from git's log output.
//
// Every field ends with a NUL (`%x00` between them, `-z` after the last):
// a name, an address or a subject can hold any other byte, the unit
// separator and "|" included, but never a NUL, so no field can shift
// another.

#include <cstddef>
#include <functional>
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

// git's --format for one CommitInfo record: hash, short hash, author name,
// author e-mail, author date, parents, subject. Always given with `-z`.
inline constexpr const char* kCommitInfoFormat = "--format=%H%x00%h%x00%an%x00%ae%x00%aI%x00%P%x00%s";
inline constexpr std::size_t kCommitInfoFields = 7;

// One record's fields as git printed them, in the format's order; they live
// as long as the text they view.
struct CommitInfoFields {
  std::string_view field[kCommitInfoFields];
  CommitInfo to_commit_info() const;
};
// The JSON object of the commit, as write_json(CommitInfo) writes it, with
// no copy of the fields.
void write_json(JsonWriter& w, const CommitInfoFields& commit);

// kCommitInfoFormat output that arrives in chunks: each complete record goes
// to `on_record` as soon as its last NUL arrives, with its fields decoded as
// UTF-8 (each invalid sequence replaced by U+FFFD); an incomplete record at
// the end is dropped. The fields live only for the call.
class CommitInfoReader {
 public:
  explicit CommitInfoReader(std::function<void(const CommitInfoFields&)> on_record)
      : on_record_(std::move(on_record)) {}
  void feed(std::string_view chunk);

 private:
  void end_field();
  std::function<void(const CommitInfoFields&)> on_record_;
  std::string record_;  // the fields so far, each with its NUL
  std::size_t ends_[kCommitInfoFields] = {};
  std::size_t fields_ = 0;
  std::string decoded_[kCommitInfoFields];
};

// Every complete record of a kCommitInfoFormat output, in order.
std::vector<CommitInfo> parse_commit_infos(std::string_view output);

// The commit a revision names ("HEAD", a hash), read with one `git log -1`.
// Fails with run_git's message, or "Failed to read commit '<revision>'" when
// git prints no commit line. The revision is not checked here: callers pass
// a hash or a fixed name, or check it first.
Result<CommitInfo> read_commit_info(const std::string& repo_path, const std::string& revision);

}  // namespace tw
