#include "commands/uasset/asset_history.hpp"

#include <algorithm>
#include <vector>

#include "commands/uasset/asset_side.hpp"
#include "git/checks.hpp"
#include "git/git_text.hpp"
#include "git/pathspec.hpp"
#include "git/runner.hpp"
#include "core/repo_path_guards.hpp"
#include "core/text.hpp"
#include "dispatch/json_writer.hpp"

namespace tw {

std::optional<UassetHistoryEntry> parse_history_line(std::string_view line) {
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  while (true) {
    const std::size_t nul = line.find('\0', from);
    if (nul == std::string_view::npos) {
      pieces.push_back(line.substr(from));
      break;
    }
    pieces.push_back(line.substr(from, nul - from));
    from = nul + 1;
  }
  if (pieces.size() < 4) return std::nullopt;
  UassetHistoryEntry e;
  e.hash = std::string(trim(pieces[0]));
  if (e.hash.empty()) return std::nullopt;
  e.short_hash = std::string(pieces[1]);
  e.author = std::string(pieces[2]);
  e.date = std::string(pieces[3]);
  for (std::size_t i = 4; i < pieces.size(); ++i) {
    if (i > 4) e.subject.push_back('\0');
    e.subject.append(pieces[i]);
  }
  return e;
}

namespace {

// A status of `--name-status` without the LF that only the first one of a
// commit carries: a letter, then a score of digits. A commit's first field
// is its full hash, never this short.
bool is_bare_status(std::string_view field) {
  if (field.empty() || field.size() > 4 || field.front() < 'A' || field.front() > 'Z') return false;
  for (char c : field.substr(1))
    if (c < '0' || c > '9') return false;
  return true;
}

bool names_two_paths(std::string_view status) {
  return !status.empty() && (status.front() == 'R' || status.front() == 'C');
}

}  // namespace

std::vector<UassetHistoryEntry> parse_history_output(std::string_view output) {
  constexpr std::size_t kHeaderFields = 5;
  const std::vector<std::string_view> fields = split(output, '\0');
  // Only the status follows LF: the header ends at the first field that
  // starts with one, and the paths after the status are taken by position,
  // so a path may begin with any byte.
  const auto starts_status = [&](std::size_t i) { return !fields[i].empty() && fields[i].front() == '\n'; };
  std::vector<UassetHistoryEntry> entries;
  for (std::size_t i = 0; i < fields.size();) {
    std::size_t end = i;
    while (end < fields.size() && end - i < kHeaderFields && !starts_status(end)) ++end;
    std::string header;
    for (std::size_t k = i; k < end; ++k) {
      if (k > i) header.push_back('\0');
      header.append(fields[k]);
    }
    i = end;
    auto e = parse_history_line(header);
    if (e && !e->subject.empty() && e->subject.back() == '\r') e->subject.pop_back();
    // The file's change in this commit, and any further one (a pathspec of
    // one literal name gives one; more are stepped over whole).
    for (bool first = true; i < fields.size() && (first ? starts_status(i) : is_bare_status(fields[i])); first = false) {
      const std::string_view status = first ? fields[i].substr(1) : fields[i];
      const std::size_t paths = names_two_paths(status) ? 2 : 1;
      ++i;
      if (e && first) {
        e->status = std::string(status.substr(0, 1));
        if (paths == 2 && i + 1 < fields.size()) {
          e->moved_from = std::string(fields[i]);
          e->file_path = std::string(fields[i + 1]);
        } else if (paths == 1 && i < fields.size()) {
          e->file_path = std::string(fields[i]);
        }
      }
      i = std::min(fields.size(), i + paths);
    }
    if (e) entries.push_back(std::move(*e));
  }
  return entries;
}

Result<std::vector<UassetHistoryEntry>> read_file_history(const std::string& repo_path, const std::string& git_path,
                                                          std::uint32_t count) {
  // The path is a file name, never a pattern: "B*.uasset" or ":(glob)D/*"
  // would otherwise widen or break the log.
  // With -z and --name-status each commit also gives the file's path there
  // and, where it was moved or copied, the path before, NUL-ended, so any
  // byte of a name survives. The options that shape what is parsed are
  // given, whatever the user's settings: no signature check output comes
  // between the commits (log.showSignature), moves are detected
  // (diff.renames), and the first commit is listed with its file
  // (log.showRoot).
  const GitArgs args = {kLiteralPathspecs, "log",  "--follow",      kUtf8Messages, "--no-show-signature",
                        "-z",              "--name-status", "-M",   "--root",        "--no-relative",
                        "--format=%H%x00%h%x00%an%x00%aI%x00%s",   "-n",            std::to_string(count),
                        "--",              git_path};
  TW_TRY(ProcessOutcome outcome, run_git_raw(repo_path, args));
  if (outcome.end != ProcessOutcome::End::exited || outcome.exit_code != 0)
    return fail("Failed to read the history of '" + git_path + "': " + std::string(trim(lossy_utf8(outcome.err))));
  // Parsed as git's bytes: a path is read back by its exact name.
  return parse_history_output(outcome.out);
}

void write_history_entry(JsonWriter& w, const UassetHistoryEntry& e) {
  w.begin_object();
  w.key("hash");
  w.string(lossy_utf8(e.hash));
  w.key("shortHash");
  w.string(lossy_utf8(e.short_hash));
  w.key("author");
  w.string(lossy_utf8(e.author));
  w.key("date");
  w.string(lossy_utf8(e.date));
  w.key("subject");
  w.string(lossy_utf8(e.subject));
  w.key("filePath");
  w.string(lossy_utf8(e.file_path));
  w.end_object();
}

Result<ByteBuffer> get_uasset_file_history(const std::string& repo_path, const std::string& file_path,
                                           std::optional<std::uint32_t> limit) {
  TW_TRY(std::string repo, require_git_repo(repo_path));
  // The guard judges the path git will be given.
  const std::string git_path = asset_repo_path(file_path);
  TW_CHECK(validate_relative_repo_path(git_path));
  const std::uint32_t count = std::clamp<std::uint32_t>(limit.value_or(kDefaultHistoryLimit), 1, kMaxHistoryLimit);
  TW_TRY(std::vector<UassetHistoryEntry> history, read_file_history(repo, git_path, count));
  JsonWriter w;
  w.begin_array();
  for (const auto& e : history) write_history_entry(w, e);
  w.end_array();
  return w.take();
}

}  // namespace tw
