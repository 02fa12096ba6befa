#include "commands/git/lfs.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <stdexcept>

#include "git/checks.hpp"
#include "commands/git/lfs_attributes.hpp"
#include "git/runner.hpp"
#include "git/tracked_names.hpp"
#include "git/work_tree.hpp"
#include "core/beneath.hpp"
#include "core/file_io.hpp"
#include "core/input_file.hpp"
#include "core/json_limits.hpp"
#include "core/process.hpp"
#include "core/repo_path_guards.hpp"
#include "core/text.hpp"

namespace tw {

Json to_json(const LfsStatus& status) {
  Json j;
  j["installed"] = status.installed;
  j["version"] = status.version ? Json(*status.version) : Json(nullptr);
  j["repo_uses_lfs"] = status.repo_uses_lfs;
  return j;
}

Json to_json(const LfsLock& lock) {
  Json j;
  j["id"] = lock.id;
  j["path"] = lock.path;
  j["owner"] = lock.owner ? Json(*lock.owner) : Json(nullptr);
  j["locked_at"] = lock.locked_at ? Json(*lock.locked_at) : Json(nullptr);
  j["is_mine"] = lock.is_mine;
  return j;
}

namespace {

constexpr std::string_view kExcludedHeading = "Listing excluded patterns";

// The text up to the first Unicode white space.
std::string_view first_word(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;  // inside a character
    std::string_view rest = line.substr(i);
    if (trim_start(rest).size() != rest.size()) return line.substr(0, i);
  }
  return line;
}

// nlohmann keeps one of two equal keys silently; a lock list that names a
// key twice is ambiguous and refused.
class DuplicateKeyGuard {
 public:
  bool operator()(int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        keys_.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!keys_.empty()) keys_.pop_back();
        break;
      case Json::parse_event_t::key: {
        const std::string& key = parsed.get_ref<const std::string&>();
        if (!keys_.empty() && !keys_.back().insert(key).second)
          throw std::runtime_error("duplicate key '" + key + "' in one object");
        break;
      }
      default:
        break;
    }
    return true;
  }

 private:
  std::vector<std::set<std::string>> keys_;
};

std::string where(std::size_t index) { return "lock " + std::to_string(index) + ": "; }

Result<std::string> required_string(const Json& object, const char* key, std::size_t index) {
  auto it = object.find(key);
  if (it == object.end()) return fail(where(index) + "missing key '" + key + "'");
  if (!it->is_string()) return fail(where(index) + "'" + key + "' is not a string");
  return it->get<std::string>();
}

Result<std::optional<std::string>> optional_string(const Json& object, const char* key, std::size_t index) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return fail(where(index) + "'" + key + "' is not a string or null");
  return std::optional<std::string>{it->get<std::string>()};
}

Result<LfsLock> read_lock(const Json& raw, std::size_t index, const std::string& user_name) {
  if (!raw.is_object()) return fail(where(index) + "not an object");
  LfsLock lock;
  TW_TRY(lock.id, required_string(raw, "id", index));
  TW_TRY(lock.path, required_string(raw, "path", index));
  auto owner = raw.find("owner");
  if (owner != raw.end() && !owner->is_null()) {
    if (!owner->is_object()) return fail(where(index) + "'owner' is not an object or null");
    TW_TRY(std::string name, required_string(*owner, "name", index));
    lock.owner = std::move(name);
  }
  TW_TRY(lock.locked_at, optional_string(raw, "locked_at", index));
  lock.is_mine = lock.owner && !user_name.empty() && *lock.owner == user_name;
  return lock;
}

Status refuse_dash_path(const std::string& file_path) {
  if (!file_path.empty() && file_path.front() == '-') return fail("Invalid file path");
  return {};
}

// A line break would let one pattern write several lines of
// .gitattributes (a second line "*" tracks every file), so control
// characters are refused along with the empty and option-like patterns.
Result<std::string> checked_pattern(const std::string& pattern) {
  std::string trimmed(trim(pattern));
  if (trimmed.empty() || trimmed.front() == '-') return fail("Invalid track pattern");
  for (char c : trimmed) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return fail("Invalid track pattern");
  }
  return trimmed;
}

constexpr const char* kAttributes = ".gitattributes";

// The root `.gitattributes`, opened beneath the repository's folder without
// following a link: a committed link would carry the edit out of the tree.
struct AttributesFile {
  std::string repo_path;
  Folder root;
  std::string content;  // empty when there is no file
};

Result<AttributesFile> read_attributes_file(const std::string& repo_path) {
  auto tree = work_tree_of(repo_path);
  if (!tree) return fail("Failed to read .gitattributes: " + tree.error());
  auto root = Folder::open(*tree);
  if (!root) return fail("Failed to read .gitattributes: " + root.error());
  AttributesFile file{repo_path, std::move(*root), {}};
  auto fd = file.root.open_beneath(kAttributes, O_RDONLY | O_NONBLOCK);
  if (!fd) {
    if (fd.error() == os_error_text(ENOENT)) return file;
    if (fd.error() == os_error_text(ELOOP)) return fail("Refusing to edit .gitattributes: it is a symbolic link");
    return fail("Failed to read .gitattributes: " + fd.error());
  }
  InputFile in = InputFile::adopt(std::move(*fd));
  auto info = in.info();
  if (!info) return fail("Failed to read .gitattributes: " + info.error());
  if (!info->regular) return fail("Refusing to edit .gitattributes: it is not a regular file");
  auto read = in.read_prefix(kMaxAttributesBytes);
  if (!read) return fail("Failed to read .gitattributes: " + read.error());
  if (read->more) return fail("Failed to read .gitattributes: " + std::string(kAttributesTooLarge));
  file.content = std::move(read->bytes);
  return file;
}

Status write_attributes_file(const AttributesFile& file, const std::string& content) {
  // Never a file that the next edit, or the listing, would refuse to read.
  if (content.size() > kMaxAttributesBytes)
    return fail("Failed to write .gitattributes: " + std::string(kAttributesTooLarge));
  ReplaceOptions options;
  options.is_tracked = tracked_names_in(file.repo_path, "");
  if (auto w = replace_file_in(file.root, kAttributes, content, options))
    return fail("Failed to write .gitattributes: " + w->text);
  return {};
}

// The pattern as git-lfs writes it into the attribute file.
std::string attribute_pattern(const std::string& pattern) {
  std::string out;
  if (!pattern.empty() && pattern.front() == '#') out = "\\";
  for (char c : pattern) {
    if (c == ' ') out += "[[:space:]]";
    else out += c;
  }
  return out;
}

// How a line's pattern must stand to the one asked about to be one of it.
enum class LineMatch {
  // Written as asked.
  exact,
  // Also listed alike: the listing shows "Raw/Audio/" as "Raw/Audio", and
  // Git LFS finds "Raw/Audio" tracked by it, so tracking that adds no line.
  listed,
  // A folder pattern listed as the pattern asked about ("Raw/Audio/" for
  // "Raw/Audio"), so that what the listing shows can be untracked.
  folder_listed_as,
};

// Whether the attribute line sets the LFS filter for the pattern.
bool is_lfs_line_of(std::string_view line, const std::string& pattern, const std::string& written,
                    LineMatch match = LineMatch::exact) {
  std::string_view t = trim(line);
  if (t.empty() || t.front() == '#') return false;
  std::size_t end = t.find_first_of(" \t");
  std::string_view first = t.substr(0, end);
  const bool exact = first == written || first == pattern;
  switch (match) {
    case LineMatch::exact:
      if (!exact) return false;
      break;
    case LineMatch::listed:
      if (!exact && listed_lfs_pattern(first) != listed_lfs_pattern(written)) return false;
      break;
    case LineMatch::folder_listed_as:
      if (exact || !first.ends_with('/') || listed_lfs_pattern(first) != written) return false;
      break;
  }
  std::string_view attrs = end == std::string_view::npos ? std::string_view() : t.substr(end);
  while (!attrs.empty()) {
    const std::size_t start = attrs.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) break;
    attrs.remove_prefix(start);
    const std::size_t stop = std::min(attrs.find_first_of(" \t\r"), attrs.size());
    if (attrs.substr(0, stop) == "filter=lfs") return true;
    attrs.remove_prefix(stop);
  }
  return false;
}

Status discard_output(const Result<std::string>& r) {
  if (!r) return r.err();
  return {};
}

}  // namespace

std::vector<std::string> parse_lfs_track_output(std::string_view output) {
  std::vector<std::string> patterns;
  std::vector<std::string_view> all = lines(output);
  for (std::size_t i = 1; i < all.size(); ++i) {
    std::string_view line = trim(all[i]);
    if (line.empty()) continue;
    if (line == kExcludedHeading) break;
    patterns.emplace_back(first_word(line));
  }
  return patterns;
}

Result<std::vector<LfsLock>> parse_lfs_locks(std::string_view output, const std::string& user_name) {
  std::string_view text = trim(output);
  if (text.empty()) return std::vector<LfsLock>{};
  if (json_text_deeper_than(text)) return fail("Failed to parse LFS locks: " + too_deep_text());
  Json document;
  try {
    document = Json::parse(text.begin(), text.end(), DuplicateKeyGuard{});
  } catch (const std::exception& e) {
    return fail(std::string("Failed to parse LFS locks: ") + e.what());
  }
  if (!document.is_array()) return fail("Failed to parse LFS locks: the document is not an array");
  std::vector<LfsLock> locks;
  locks.reserve(document.size());
  for (std::size_t i = 0; i < document.size(); ++i) {
    auto lock = read_lock(document[i], i, user_name);
    if (!lock) return fail("Failed to parse LFS locks: " + lock.error());
    locks.push_back(std::move(*lock));
  }
  return locks;
}

Result<LfsStatus> lfs_status(const std::string& repo_path) {
  TW_CHECK(require_git_repo(repo_path));
  LfsStatus status;
  auto version = run_git_for_lfs(repo_path, {"lfs", "version"});
  if (!version) return status;
  status.installed = true;
  status.version = std::string(trim(*version));
  auto patterns = read_lfs_tracked_patterns(repo_path);
  status.repo_uses_lfs = patterns && !patterns->empty();
  return status;
}

Result<std::vector<LfsLock>> lfs_locks(const std::string& repo_path) {
  TW_CHECK(require_git_repo(repo_path));
  // The JSON form answers "[]" and exits 0 whatever became of its request
  // (a server that failed, refused or never answered, or none at all), so
  // the plain listing asks first: its failure is the truth.
  auto listed = run_git_for_lfs(repo_path, {"lfs", "locks"});
  if (!listed) {
    // No lock server to ask: no remote, no LFS endpoint, or one git-lfs
    // reaches only through its standalone agent (a file:// remote).
    if (listed.error().find("missing protocol") != std::string::npos) return std::vector<LfsLock>{};
    return listed.err();
  }
  if (trim(*listed).empty()) return std::vector<LfsLock>{};
  TW_TRY(std::string output, run_git_for_lfs(repo_path, {"lfs", "locks", "--json"}));
  auto user = run_git(repo_path, {"config", "user.name"});
  std::string user_name = user ? std::string(trim(*user)) : std::string();
  TW_TRY(std::vector<LfsLock> locks, parse_lfs_locks(output, user_name));
  // The server listed locks a moment ago; an empty answer now is its
  // failure, not an empty list.
  if (locks.empty()) return fail("The Git LFS lock server listed locks, then answered none: try again");
  return locks;
}

namespace {

// git-lfs sets the locked file's permissions through the path, following
// any link on the way: a committed folder link would carry that outside the
// repository, and "." or "d/.." is no one file to lock.
Status check_lock_path(const std::string& repo_path, const std::string& file_path) {
  TW_CHECK(refuse_dash_path(file_path));
  TW_CHECK(validate_entry_path(file_path));
  TW_TRY(const std::string tree, work_tree_of(repo_path));
  return refuse_linked_components(tree, file_path);
}

}  // namespace

Status lfs_lock(const std::string& repo_path, const std::string& file_path) {
  TW_CHECK(require_git_repo(repo_path));
  TW_CHECK(check_lock_path(repo_path, file_path));
  return discard_output(run_git_for_lfs(repo_path, {"lfs", "lock", "--", file_path}));
}

Status lfs_unlock(const std::string& repo_path, const std::string& file_path, bool force) {
  TW_CHECK(require_git_repo(repo_path));
  TW_CHECK(check_lock_path(repo_path, file_path));
  GitArgs args = {"lfs", "unlock"};
  if (force) args.emplace_back("--force");
  args.emplace_back("--");
  args.push_back(file_path);
  return discard_output(run_git_for_lfs(repo_path, args));
}

Result<std::vector<std::string>> lfs_track_patterns(const std::string& repo_path) {
  TW_CHECK(require_git_repo(repo_path));
  return read_lfs_tracked_patterns(repo_path);
}

Status lfs_track(const std::string& repo_path, const std::string& pattern) {
  TW_CHECK(require_git_repo(repo_path));
  TW_TRY(std::string checked, checked_pattern(pattern));
  // git ignores a negative pattern in an attribute file (with a warning),
  // also one in double quotes: the line would be written and never track.
  if (checked.starts_with('!') || checked.starts_with("\"!"))
    return fail("Invalid track pattern: a pattern beginning with \"!\" is a negative pattern, which git ignores in "
                "attribute files (\"\\!\" stands for a name that begins with \"!\")");
  auto lock = lock_repo_edits(repo_path);
  if (!lock) return fail("Failed to write .gitattributes: " + lock.error());
  TW_TRY(AttributesFile file, read_attributes_file(repo_path));
  const std::string written = attribute_pattern(checked);
  for (std::string_view line : lines(file.content))
    if (is_lfs_line_of(line, checked, written, LineMatch::listed)) return {};
  const std::string eol = file.content.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::string content = file.content;
  if (!content.empty() && content.back() != '\n') content += eol;
  const std::string line = written + " filter=lfs diff=lfs merge=lfs -text";
  // git ignores a longer line: the pattern would be written and never tracked.
  if (line.size() > kMaxAttributeLineBytes)
    return fail("Invalid track pattern: its attribute line would be longer than the " +
                std::to_string(kMaxAttributeLineBytes) + " bytes git reads");
  content += line + eol;
  return write_attributes_file(file, content);
}

Status lfs_untrack(const std::string& repo_path, const std::string& pattern) {
  TW_CHECK(require_git_repo(repo_path));
  TW_TRY(std::string checked, checked_pattern(pattern));
  auto lock = lock_repo_edits(repo_path);
  if (!lock) return fail("Failed to write .gitattributes: " + lock.error());
  TW_TRY(AttributesFile file, read_attributes_file(repo_path));
  const std::string written = attribute_pattern(checked);
  // The lines written as asked, as Git LFS untracks; only where there are
  // none, the folder lines listed as asked. "Foo" and "Foo/" are two
  // patterns (a file or folder, a folder only): untracking one keeps the
  // other.
  const auto without = [&](LineMatch match, bool& removed) {
    std::string content;
    std::string_view rest = file.content;
    while (!rest.empty()) {
      const std::size_t nl = rest.find('\n');
      const std::string_view line = rest.substr(0, nl == std::string_view::npos ? rest.size() : nl + 1);
      rest.remove_prefix(line.size());
      if (is_lfs_line_of(line, checked, written, match)) {
        removed = true;
        continue;
      }
      content += line;
    }
    return content;
  };
  bool removed = false;
  std::string content = without(LineMatch::exact, removed);
  if (!removed) content = without(LineMatch::folder_listed_as, removed);
  if (!removed) return {};
  return write_attributes_file(file, content);
}

Status lfs_pull(const std::string& repo_path) {
  TW_CHECK(require_git_repo(repo_path));
  TW_TRY(std::string output, run_git_for_lfs(repo_path, {"lfs", "pull"}));
  // Without the LFS filters in its configuration, git-lfs downloads the
  // objects, writes none of them into the working tree and exits 0: the
  // files are still pointers, so the pull did not do what was asked.
  if (output.find("Git LFS is not installed for this repository") != std::string::npos)
    return fail(std::string(trim(output)));
  return {};
}

}  // namespace tw
