/*
 * Lists, creates, deletes and pushes tags by running git. Listing asks git for one line per tag
 * with fields split by a control character, and parse_tag_line turns each into a TagInfo that can
 * be written as JSON in two ways. The operations that change or push a tag validate its name first
 * and use the name the validation returns.
 */
#include "commands/git/tags.hpp"

#include "git/checks.hpp"
#include "git/runner.hpp"
#include "core/text.hpp"

namespace tw {
namespace {

// git prints an empty field for a missing date or subject; as nullopt it becomes null in the JSON.
std::optional<std::string> non_empty(std::string_view s) {
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

}  // namespace

Json to_json(const TagInfo& tag) {
  Json j;
  j["name"] = tag.name;
  j["hash"] = tag.hash;
  j["date"] = tag.date ? Json(*tag.date) : Json(nullptr);
  j["message"] = tag.message ? Json(*tag.message) : Json(nullptr);
  return j;
}

// Keys and their order match to_json; a field added to one belongs in the other too.
void write_json(JsonWriter& w, const TagInfo& tag) {
  w.begin_object();
  w.key("name");
  w.string(tag.name);
  w.key("hash");
  w.string(tag.hash);
  w.key("date");
  w.optional_string(tag.date);
  w.key("message");
  w.optional_string(tag.message);
  w.end_object();
}

std::optional<TagInfo> parse_tag_line(std::string_view line) {
  // The first three unit separators split the fields; the subject keeps any
  // further one. A tag name cannot hold the separator (git refuses control
  // characters in names), while '|' is a valid name character.
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (fields.size() < 3) {
    std::size_t bar = line.find('\x1f', start);
    if (bar == std::string_view::npos) break;
    fields.push_back(line.substr(start, bar - start));
    start = bar + 1;
  }
  // The rest of the line is always one more field, so there are one to four. "v1", "abc", "" and
  // "fix" joined by separators give a tag without a date; a line with no separator gives one field
  // and is rejected.
  fields.push_back(line.substr(start));
  if (fields.size() < 2) return std::nullopt;
  TagInfo tag;
  tag.name = std::string(fields[0]);
  tag.hash = std::string(fields[1]);
  if (fields.size() > 2) tag.date = non_empty(fields[2]);
  if (fields.size() > 3) tag.message = non_empty(fields[3]);
  return tag;
}

Result<std::vector<TagInfo>> list_tags(const std::string& repo_path) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  // lstrip=2: a tag named like a branch is still "<name>", not "tags/<name>".
  const GitArgs args{"tag", "-l", "--sort=-version:refname",
                     "--format=%(refname:lstrip=2)%1f%(objectname:short)%1f%(creatordate:iso)%1f%(subject)"};
  TW_TRY(std::string out, run_git(repo_path, args));
  std::vector<TagInfo> tags;
  for (std::string_view raw : lines(out)) {
    std::string_view line = trim(raw);
    if (line.empty()) continue;
    // A line that does not parse is left out; the rest of the list still comes back.
    if (auto tag = parse_tag_line(line)) tags.push_back(std::move(*tag));
  }
  return tags;
}

Status create_tag(const std::string& repo_path, const std::string& tag_name, const std::optional<std::string>& target,
                  const std::optional<std::string>& message) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  TW_TRY(std::string name, validate_tag_name(repo_path, tag_name));
  // The full reference is tested, so a branch of the same name does not count as an existing tag.
  if (ref_exists(repo_path, "refs/tags/" + name)) return fail("Tag '" + name + "' already exists");
  // Only an absent target means HEAD; a blank one reaches validate_revision as an empty string.
  std::string commit = target ? std::string(trim(*target)) : std::string("HEAD");
  TW_CHECK(validate_revision(commit));
  // Trimming only decides whether there is a message; git receives the text as given. Passing it
  // with -m keeps git from opening an editor.
  if (message && !trim(*message).empty()) return run_git_status(repo_path, {"tag", "-a", name, commit, "-m", *message});
  return run_git_status(repo_path, {"tag", name, commit});
}

Status delete_tag(const std::string& repo_path, const std::string& tag_name, bool delete_remote) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  TW_TRY(std::string name, validate_tag_name(repo_path, tag_name));
  // When the local deletion fails, the function returns here and origin is not contacted.
  TW_CHECK(run_git_status(repo_path, {"tag", "-d", name}));
  if (delete_remote) {
    // Spelled in full so that a branch of the same name on origin cannot be meant.
    auto pushed = run_git_status(repo_path, {"push", "origin", "--delete", "refs/tags/" + name});
    if (!pushed) return fail("Local tag deleted, but removing it from the remote failed: " + pushed.error());
  }
  return {};
}

Status push_tag(const std::string& repo_path, const std::string& tag_name, const std::optional<std::string>& remote) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  TW_TRY(std::string name, validate_tag_name(repo_path, tag_name));
  const std::string target = remote.value_or("origin");
  TW_CHECK(validate_revision(target));
  return run_git_status(repo_path, {"push", target, "refs/tags/" + name});
}

}  // namespace tw
