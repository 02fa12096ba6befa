/*
 * Splits git's log output into records of seven NUL-terminated fields and turns them into
 * CommitInfo values or JSON. CommitInfoReader gathers bytes until a record is complete, then hands
 * its callback views of the fields. The callback either copies them with to_commit_info or writes
 * them out at once, because the views end with the call. read_commit_info runs git for one
 * revision and takes the first record.
 */
#include "commands/git/commit_info.hpp"

#include "git/git_text.hpp"
#include "git/runner.hpp"
#include "core/text.hpp"

namespace tw {

Json to_json(const CommitInfo& commit) {
  Json j;
  j["hash"] = commit.hash;
  j["short_hash"] = commit.short_hash;
  j["message"] = commit.message;
  j["author"] = commit.author;
  j["author_email"] = commit.author_email;
  j["date"] = commit.date;
  Json parents = Json::array();
  for (const auto& p : commit.parents) parents.push_back(p);
  j["parents"] = std::move(parents);
  return j;
}

void write_json(JsonWriter& w, const CommitInfo& commit) {
  w.begin_object();
  w.key("hash");
  w.string(commit.hash);
  w.key("short_hash");
  w.string(commit.short_hash);
  w.key("message");
  w.string(commit.message);
  w.key("author");
  w.string(commit.author);
  w.key("author_email");
  w.string(commit.author_email);
  w.key("date");
  w.string(commit.date);
  w.key("parents");
  w.begin_array();
  for (const auto& p : commit.parents) w.string(p);
  w.end_array();
  w.end_object();
}

// Makes owned copies, so the result outlives the record. The indexes follow kCommitInfoFormat,
// where the subject comes last, at 6, after the parents at 5.
CommitInfo CommitInfoFields::to_commit_info() const {
  CommitInfo c;
  c.hash = field[0];
  c.short_hash = field[1];
  c.author = field[2];
  c.author_email = field[3];
  c.date = field[4];
  for_each_token(field[5], [&](std::string_view p) {
    c.parents.emplace_back(p);
    return true;
  });
  c.message = field[6];
  return c;
}

// Writes the keys in the order of the CommitInfo overload, not in the order of the fields, so the
// subject at index 6 comes third.
void write_json(JsonWriter& w, const CommitInfoFields& commit) {
  w.begin_object();
  w.key("hash");
  w.string(commit.field[0]);
  w.key("short_hash");
  w.string(commit.field[1]);
  w.key("message");
  w.string(commit.field[6]);
  w.key("author");
  w.string(commit.field[2]);
  w.key("author_email");
  w.string(commit.field[3]);
  w.key("date");
  w.string(commit.field[4]);
  w.key("parents");
  w.begin_array();
  for_each_token(commit.field[5], [&](std::string_view p) {
    w.string(p);
    return true;
  });
  w.end_array();
  w.end_object();
}

// Chunks may split a field anywhere. "ab", NUL, "cd" completes the field "ab" and keeps "cd" in
// record_, where the next chunk continues it.
void CommitInfoReader::feed(std::string_view chunk) {
  while (!chunk.empty()) {
    std::size_t nul = chunk.find('\0');
    if (nul == std::string_view::npos) {
      record_.append(chunk);
      return;
    }
    record_.append(chunk.substr(0, nul + 1));
    chunk.remove_prefix(nul + 1);
    end_field();
  }
}

void CommitInfoReader::end_field() {
  // The offset of the field's own NUL. For "ab", NUL, "c", NUL the ends are 2 and 4, so the second
  // field starts at 3 and is one byte long.
  ends_[fields_++] = record_.size() - 1;
  if (fields_ < kCommitInfoFields) return;
  CommitInfoFields f;
  // Valid text is viewed where it lies; only a record that is not is
  // decoded, field by field (a NUL is never part of a sequence).
  const bool valid = is_valid_utf8(record_);
  std::size_t start = 0;
  for (std::size_t i = 0; i < kCommitInfoFields; ++i) {
    std::string_view raw(record_.data() + start, ends_[i] - start);
    if (valid) {
      f.field[i] = raw;
    } else {
      // Decoded text is kept in a member, not a local, because the view taken of it must last
      // until on_record_ returns.
      decoded_[i] = lossy_utf8(raw);
      f.field[i] = decoded_[i];
    }
    start = ends_[i] + 1;
  }
  fields_ = 0;
  on_record_(f);
  // Cleared only after the callback, since the fields of a valid record point into this string.
  record_.clear();
}

std::vector<CommitInfo> parse_commit_infos(std::string_view output) {
  std::vector<CommitInfo> out;
  CommitInfoReader reader([&](const CommitInfoFields& f) { out.push_back(f.to_commit_info()); });
  reader.feed(output);
  return out;
}

Result<CommitInfo> read_commit_info(const std::string& repo_path, const std::string& revision) {
  // "--" after the revision: a file of the same name must not make it ambiguous.
  TW_TRY(std::string out,
         run_git(repo_path, {"log", "-1", "-z", "--no-color", kUtf8Messages, kCommitInfoFormat, revision, "--"}));
  auto commits = parse_commit_infos(out);
  if (commits.empty()) return fail("Failed to read commit '" + revision + "'");
  return std::move(commits.front());
}

}  // namespace tw
