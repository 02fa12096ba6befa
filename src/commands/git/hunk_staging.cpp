#include "commands/git/hunk_staging.hpp"

#include <cstdio>

#include "commands/git/local_diff.hpp"
#include "core/repo_path_guards.hpp"
#include "git/checks.hpp"
#include "git/diff_parser.hpp"
#include "git/pathspec.hpp"
#include "git/runner.hpp"
#include "core/text.hpp"

namespace tw {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Every range without a count ("-3" or "+3" standing alone) gets ",1".
std::string with_counts(std::string_view key) {
  std::string out;
  std::size_t i = 0;
  while (i < key.size()) {
    char c = key[i];
    bool starts_range = (c == '-' || c == '+') && (i == 0 || key[i - 1] == ' ') && i + 1 < key.size() &&
                        is_digit(key[i + 1]);
    if (!starts_range) {
      out += c;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < key.size() && is_digit(key[j])) ++j;
    out.append(key.substr(i, j - i));
    if (j >= key.size() || key[j] != ',') out += ",1";
    i = j;
  }
  return out;
}

// Lines of `text` each ended by exactly one LF (a last line without one gets
// it); a CR before the LF stays, as git printed it.
void append_lines(std::string& out, std::string_view text, bool drop_mode_lines) {
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = nl == std::string_view::npos ? text : text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (drop_mode_lines && (starts_with(line, "old mode ") || starts_with(line, "new mode "))) continue;
    out.append(line);
    out += '\n';
  }
}

std::string join_args(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) {
    if (!s.empty()) s += ' ';
    s += a;
  }
  return s;
}

}  // namespace

std::string git_quoted_path(std::string_view path) {
  auto needs_quote = [](unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c == 0x7f; };
  bool quote = false;
  for (unsigned char c : path) quote = quote || needs_quote(c);
  if (!quote) return std::string(path);
  static const char* const kNamed = "abtnvfr";  // escapes of bytes 7 to 13
  std::string out = "\"";
  for (unsigned char c : path) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 7 && c <= 13) {
      out += '\\';
      out += kNamed[c - 7];
    } else if (needs_quote(c)) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

std::string diff_git_line(std::string_view file_path) {
  std::string p(file_path);
  return "diff --git " + git_quoted_path("a/" + p) + " " + git_quoted_path("b/" + p);
}

std::string hunk_header_key(std::string_view header) {
  std::string_view t = trim(header);
  if (t.size() < 4) return std::string(t);
  std::size_t close = t.find("@@", 2);
  if (close == std::string_view::npos) return std::string(t);
  return std::string(t.substr(0, close + 2));
}

bool hunk_headers_match(std::string_view a, std::string_view b) {
  return with_counts(hunk_header_key(a)) == with_counts(hunk_header_key(b));
}

Status apply_hunk(const std::string& repo_path, const std::string& file_path, std::uint64_t hunk_index,
                  const std::optional<std::string>& expected_header, HunkSide side,
                  const std::vector<std::string>& apply_args) {
  // Hunks are cut from the very diff the interface showed. Only real bytes
  // can be applied, so when a text conversion made the shown diff differ
  // from the raw one, its hunks are not the raw hunks and none is applied.
  const GitArgs shown = local_diff_args(file_path, side == HunkSide::staged);
  GitArgs raw = shown;
  raw.insert(raw.end() - 2, "--no-textconv");
  TW_TRY(std::string text, run_git(repo_path, raw));
  TW_TRY(std::string seen, run_git(repo_path, shown));
  if (seen != text) return fail(kHunkTextConv);

  std::vector<PatchFile> files = split_patch(text);
  std::size_t hunks = 0;
  for (const auto& f : files) hunks += f.hunks.size();
  if (hunks == 0) return fail(kNoHunkChanges);
  // One section, naming this very path: a directory, a type change or a
  // path git resolved differently must never lend its hunks to this file.
  if (files.size() != 1) return fail(kHunkOtherFile);
  const PatchFile& file = files[0];
  std::string_view first_line = file.header.substr(0, file.header.find('\n'));
  if (first_line != diff_git_line(file_path)) return fail(kHunkOtherFile);
  if (hunk_index >= file.hunks.size()) return fail(kHunkGone);
  const PatchHunk& hunk = file.hunks[static_cast<std::size_t>(hunk_index)];
  if (expected_header && !hunk_headers_match(hunk.header, *expected_header)) return fail(kHunkChanged);

  std::string patch;
  append_lines(patch, file.header, true);
  append_lines(patch, hunk.text, false);

  GitRunOptions options;
  options.stdin_data = std::move(patch);
  auto run = run_git_process(repo_path, apply_args, options);
  if (!run) return fail("Failed to execute git: " + run.error());
  if (run->success()) return {};
  return fail(apply_failure_message(*run, apply_args));
}

std::string apply_failure_message(const ProcessOutcome& outcome, const std::vector<std::string>& apply_args) {
  std::string err = lossy_utf8(outcome.err);
  if (auto t = trim(err); !t.empty()) return std::string(t);
  return "git " + join_args(apply_args) + " failed";
}

namespace {

Status hunk_command(const std::string& repo_path, const std::string& file_path, std::uint64_t hunk_index,
                    const std::optional<std::string>& expected_header, HunkSide side,
                    const std::vector<std::string>& apply_args) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  TW_CHECK(validate_entry_path(file_path));
  return apply_hunk(repo_path, file_path, hunk_index, expected_header, side, apply_args);
}

}  // namespace

Status stage_hunk(const std::string& repo_path, const std::string& file_path, std::uint64_t hunk_index,
                  const std::optional<std::string>& expected_header) {
  return hunk_command(repo_path, file_path, hunk_index, expected_header, HunkSide::unstaged,
                      {"apply", "--cached", "--whitespace=nowarn", "-"});
}

Status unstage_hunk(const std::string& repo_path, const std::string& file_path, std::uint64_t hunk_index,
                    const std::optional<std::string>& expected_header) {
  return hunk_command(repo_path, file_path, hunk_index, expected_header, HunkSide::staged,
                      {"apply", "--cached", "-R", "--whitespace=nowarn", "-"});
}

Status discard_hunk(const std::string& repo_path, const std::string& file_path, std::uint64_t hunk_index,
                    const std::optional<std::string>& expected_header) {
  return hunk_command(repo_path, file_path, hunk_index, expected_header, HunkSide::unstaged,
                      {"apply", "-R", "--whitespace=nowarn", "-"});
}

}  // namespace tw
