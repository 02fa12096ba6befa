#include "commands/git/rebase_progress.hpp"

#include <string_view>
#include <vector>

#include "commands/git/repo_state.hpp"
#include "core/file_io.hpp"
#include "core/text.hpp"

namespace tw {
namespace {

// git's record files are small; a longer one is not read at all.
constexpr std::size_t kMaxRecordBytes = 16u << 20;
constexpr std::size_t kMaxShownSubject = 200;

std::optional<std::string> read_record(const std::filesystem::path& path) {
  auto read = read_regular_file(path.string(), kMaxRecordBytes);
  if (!read || !*read || (*read)->more) return std::nullopt;
  return std::move((*read)->bytes);
}

bool is_hex_id(std::string_view s) {
  if (s.size() < 4) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// One names the other: a todo list may hold abbreviated ids.
bool same_commit(std::string_view a, std::string_view b) {
  if (!is_hex_id(a) || !is_hex_id(b)) return false;
  return a.size() <= b.size() ? b.starts_with(a) : a.starts_with(b);
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  for (auto w : split(line, ' '))
    if (!w.empty()) out.push_back(w);
  return out;
}

// Whether a rewritten-list ("<old> <new>" lines) or a rewritten-pending
// ("<old>" lines) names `commit` as rewritten.
bool rewritten(const std::optional<std::string>& record, std::string_view commit) {
  if (!record) return false;
  for (auto line : lines(*record)) {
    auto w = words(trim(line));
    if (!w.empty() && same_commit(w.front(), commit)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> unfinished_rebase_pick(const std::string& repo_path) {
  const auto state = resolve_git_path(repo_path, "rebase-merge");
  auto done = read_record(state / "done");
  if (!done) return std::nullopt;
  std::string_view last;
  for (auto line : lines(*done)) {
    auto t = trim(line);
    if (!t.empty() && t.front() != '#') last = t;
  }
  auto w = words(last);
  if (w.size() < 2) return std::nullopt;
  static constexpr std::string_view kPicks[] = {"pick", "p", "reword", "r", "edit", "e", "squash", "s", "fixup", "f"};
  bool picks = false;
  for (auto cmd : kPicks) picks = picks || w[0] == cmd;
  if (!picks) return std::nullopt;
  std::size_t at = 1;
  while (at < w.size() && w[at].starts_with('-')) ++at;  // fixup -C <commit>
  if (at >= w.size() || !is_hex_id(w[at])) return std::nullopt;
  const std::string_view commit = w[at];

  if (rewritten(read_record(state / "rewritten-list"), commit) ||
      rewritten(read_record(state / "rewritten-pending"), commit))
    return std::nullopt;
  // Where git stopped for the user, the commit is theirs to finish.
  for (const auto& stop : {resolve_git_path(repo_path, "REBASE_HEAD"), state / "stopped-sha"})
    if (auto id = read_record(stop); id && same_commit(trim(*id), commit)) return std::nullopt;

  // The subject follows the id on the line.
  const std::size_t id_end = static_cast<std::size_t>(commit.data() - last.data()) + commit.size();
  std::string subject(trim(last.substr(id_end)));
  if (subject.size() > kMaxShownSubject) subject = subject.substr(0, kMaxShownSubject) + "...";
  subject = lossy_utf8(subject);
  std::string shown(commit.substr(0, 7));
  if (!subject.empty()) shown += " (" + subject + ")";
  return "The rebase was interrupted while it applied commit " + shown +
         ", which is not on the rebased branch: continuing would leave it out. Abort the rebase to get the branch "
         "back as it was, then start the rebase again.";
}

}  // namespace tw
