#include "commands/git/remotes.hpp"

#include "git/checks.hpp"
#include "git/runner.hpp"
#include "core/text.hpp"

namespace tw {
namespace {

std::uint32_t count(std::string_view piece) { return parse_u32(piece).value_or(0); }

}  // namespace

Json to_json(const AheadBehind& counts) {
  Json j;
  j["ahead"] = counts.ahead;
  j["behind"] = counts.behind;
  return j;
}

Json to_json(const BranchTracking& tracking) {
  Json j;
  j["name"] = tracking.name;
  j["upstream"] = tracking.upstream ? Json(*tracking.upstream) : Json(nullptr);
  j["ahead"] = tracking.ahead;
  j["behind"] = tracking.behind;
  j["gone"] = tracking.gone;
  return j;
}

std::string without_password(const std::string& url) {
  std::size_t scheme_end;
  if (starts_with_ascii_nocase(url, "https://"))
    scheme_end = 8;
  else if (starts_with_ascii_nocase(url, "http://"))
    scheme_end = 7;
  else
    return url;
  std::size_t authority_end = url.find_first_of("/?#", scheme_end);
  if (authority_end == std::string::npos) authority_end = url.size();
  std::string_view authority(url.data() + scheme_end, authority_end - scheme_end);
  // The last '@' ends the user information: a password may hold an '@'.
  std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return url;
  if (authority.substr(0, at).find(':') == std::string_view::npos) return url;
  return url.substr(0, scheme_end) + url.substr(scheme_end + at + 1);
}

Result<std::string> get_remote_url(const std::string& repo_path, const std::optional<std::string>& remote) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  const std::string name = remote.value_or("origin");
  TW_CHECK(validate_revision(name));
  TW_TRY(std::string out, run_git(repo_path, {"remote", "get-url", name}));
  return without_password(std::string(trim(out)));
}

Result<std::optional<std::string>> get_default_branch(const std::string& repo_path,
                                                      const std::optional<std::string>& remote) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  const std::string name = remote.value_or("origin");
  TW_CHECK(validate_revision(name));
  // The full name, not --abbrev-ref: a local branch named like the remote's
  // ("origin/main") would make git's short form "remotes/origin/main".
  auto out = run_git(repo_path, {"rev-parse", "--symbolic-full-name", name + "/HEAD"});
  if (!out) return std::optional<std::string>();
  std::string_view head = trim(*out);
  const std::string prefix = "refs/remotes/" + name + "/";
  if (!starts_with(head, prefix)) return std::optional<std::string>();
  return std::optional<std::string>(std::string(head.substr(prefix.size())));
}

Result<AheadBehind> get_ahead_behind(const std::string& repo_path) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  if (!run_git(repo_path, {"rev-parse", "--abbrev-ref", "@{u}"})) return AheadBehind{};
  TW_TRY(std::string out, run_git(repo_path, {"rev-list", "--left-right", "--count", "HEAD...@{u}"}));
  std::string_view text = trim(out);
  std::size_t tab = text.find('\t');
  if (tab == std::string_view::npos || text.find('\t', tab + 1) != std::string_view::npos) return AheadBehind{};
  return AheadBehind{count(text.substr(0, tab)), count(text.substr(tab + 1))};
}

std::optional<BranchTracking> parse_tracking_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t nul = line.find('\0', start);
    pieces.push_back(line.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  if (pieces[0].empty()) return std::nullopt;
  BranchTracking t;
  t.name = std::string(pieces[0]);
  if (pieces.size() > 1 && !pieces[1].empty()) t.upstream = std::string(pieces[1]);
  std::string_view track = pieces.size() > 2 ? pieces[2] : std::string_view();
  t.gone = track.find("gone") != std::string_view::npos;
  while (!track.empty() && (track.front() == '[' || track.front() == ']')) track.remove_prefix(1);
  while (!track.empty() && (track.back() == '[' || track.back() == ']')) track.remove_suffix(1);
  std::size_t from = 0;
  for (;;) {
    std::size_t sep = track.find(", ", from);
    std::string_view piece = track.substr(from, sep == std::string_view::npos ? std::string_view::npos : sep - from);
    if (starts_with(piece, "ahead "))
      t.ahead = count(trim(piece.substr(6)));
    else if (starts_with(piece, "behind "))
      t.behind = count(trim(piece.substr(7)));
    if (sep == std::string_view::npos) break;
    from = sep + 2;
  }
  return t;
}

Result<std::vector<BranchTracking>> get_branch_tracking(const std::string& repo_path) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  // lstrip=2, not :short: a branch named like a tag (or an upstream named
  // like a local branch) keeps its name as `git branch` prints it instead
  // of git's disambiguated "heads/<name>".
  TW_TRY(std::string out, run_git(repo_path, {"for-each-ref",
                                              "--format=%(refname:lstrip=2)%00%(upstream:lstrip=2)%00%(upstream:track)",
                                              "refs/heads"}));
  std::vector<BranchTracking> list;
  for (std::string_view line : lines(out))
    if (auto t = parse_tracking_line(line)) list.push_back(std::move(*t));
  return list;
}

}  // namespace tw
