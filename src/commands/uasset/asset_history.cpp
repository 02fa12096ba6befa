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

std::vector<UassetHistoryEntry> parse_history_output(std::string_view output) {
  constexpr std::size_t kHeaderFields = 5;
  const std::vector<std::string_view> fields = split(output, '\0');
  // Only the path follows LF: a field that starts with one is a path.
  const auto is_path = [&](std::size_t i) { return !fields[i].empty() && fields[i].front() == '\n'; };
  std::vector<UassetHistoryEntry> entries;
  for (std::size_t i = 0; i < fields.size();) {
    if (is_path(i)) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < fields.size() && end - i < kHeaderFields && !is_path(end)) ++end;
    std::string header;
    for (std::size_t k = i; k < end; ++k) {
      if (k > i) header.push_back('\0');
      header.append(fields[k]);
    }
    i = end;
    auto e = parse_history_line(header);
    if (e && !e->subject.empty() && e->subject.back() == '\r') e->subject.pop_back();
    if (i < fields.size() && is_path(i)) {
      if (e) e->file_path = std::string(fields[i].substr(1));
      ++i;
    }
    if (e) entries.push_back(std::move(*e));
  }
  return entries;
}

Json history_entry_json(const UassetHistoryEntry& e) {
  Json j = Json::object();
  j["hash"] = e.hash;
  j["shortHash"] = e.short_hash;
  j["author"] = e.author;
  j["date"] = e.date;
  j["subject"] = e.subject;
  j["filePath"] = e.file_path;
  return j;
}

void write_history_entry(JsonWriter& w, const UassetHistoryEntry& e) {
  w.begin_object();
  w.key("hash");
  w.string(e.hash);
  w.key("shortHash");
  w.string(e.short_hash);
  w.key("author");
  w.string(e.author);
  w.key("date");
  w.string(e.date);
  w.key("subject");
  w.string(e.subject);
  w.key("filePath");
  w.string(e.file_path);
  w.end_object();
}

Result<ByteBuffer> get_uasset_file_history(const std::string& repo_path, const std::string& file_path,
                                     std::optional<std::uint32_t> limit) {
  TW_TRY(std::string repo, require_git_repo(repo_path));
  // The guard judges the path git will be given.
  const std::string git_path = asset_repo_path(file_path);
  TW_CHECK(validate_relative_repo_path(git_path));
  const std::uint32_t count = std::clamp<std::uint32_t>(limit.value_or(kDefaultHistoryLimit), 1, kMaxHistoryLimit);
  // The path is a file name, never a pattern: "B*.uasset" or ":(glob)D/*"
  // would otherwise widen or break the log.
  // With -z and --name-only each commit also gives the file's path there,
  // NUL-ended, so any byte of a name survives; no signature check output
  // comes between the commits.
  const GitArgs args = {kLiteralPathspecs, "log", "--follow", kUtf8Messages, "--no-show-signature", "-z",
                        "--name-only", "--format=%H%x00%h%x00%an%x00%aI%x00%s", "-n", std::to_string(count), "--",
                        git_path};
  TW_TRY(ProcessOutcome outcome, run_git_raw(repo, args));
  if (outcome.end != ProcessOutcome::End::exited || outcome.exit_code != 0)
    return fail("Failed to read the history of '" + git_path + "': " + std::string(trim(lossy_utf8(outcome.err))));
  JsonWriter w;
  w.begin_array();
  for (const auto& e : parse_history_output(lossy_utf8(outcome.out))) write_history_entry(w, e);
  w.end_array();
  return w.take();
}

}  // namespace tw
