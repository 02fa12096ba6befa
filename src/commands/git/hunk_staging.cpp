#include "commands/git/hunk_staging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "commands/git/local_diff.hpp"
#include "core/beneath.hpp"
#include "core/file_io.hpp"
#include "core/input_file.hpp"
#include "core/repo_path_guards.hpp"
#include "git/checks.hpp"
#include "git/diff_parser.hpp"
#include "git/pathspec.hpp"
#include "git/runner.hpp"
#include "git/tracked_names.hpp"
#include "git/work_tree.hpp"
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

// git's standard output as bytes (the patch must carry the file's own
// bytes, whatever their encoding); a failure as run_git words it.
Result<std::string> git_bytes(const std::string& repo_path, const GitArgs& args,
                              std::optional<std::string> input = std::nullopt) {
  GitRunOptions options;
  options.stdin_data = std::move(input);
  auto run = run_git_process(repo_path, args, options);
  if (!run) return fail("Failed to execute git: " + run.error());
  if (!run->success()) return fail(git_failure_message(*run, args));
  return std::move(run->out);
}

// Whether a text conversion can shape the path's diff: its `diff`
// attribute names a driver and that driver has a textconv command. Only
// then is the shown diff read a second time to compare.
Result<bool> textconv_may_apply(const std::string& repo_path, const std::string& file_path) {
  // "<path>\0diff\0<value>\0"
  TW_TRY(std::string attr, git_bytes(repo_path, {"check-attr", "-z", "diff", "--", file_path}));
  std::vector<std::string_view> fields = split(attr, '\0');
  if (fields.size() < 3) return true;  // unreadable: compare, to be safe
  std::string_view value = fields[2];
  if (value == "unspecified" || value == "set" || value == "unset" || value.empty()) return false;
  auto command = run_git_process(repo_path, {"config", "--get", "diff." + std::string(value) + ".textconv"}, {});
  if (!command) return fail("Failed to execute git: " + command.error());
  // Exit 1: no such key. Anything else unclear counts as a conversion.
  if (command->end == ProcessOutcome::End::exited && command->exit_code == 1) return false;
  return true;
}

// One side of a hunk as the bytes it stands for in the file.
struct HunkSides {
  std::size_t new_start = 0;  // the new side's first line (1-based), as the header says
  std::size_t new_count = 0;
  std::size_t old_count = 0;
  std::string old_bytes, new_bytes;
  bool new_ends_file = false;  // its last line has no line feed
};

bool read_number(std::string_view& s, std::size_t& n) {
  std::size_t i = 0;
  n = 0;
  while (i < s.size() && is_digit(s[i]) && i < 12) n = n * 10 + static_cast<std::size_t>(s[i++] - '0');
  if (i == 0) return false;
  s.remove_prefix(i);
  return true;
}

// "-a[,b] +c[,d]" of "@@ -a,b +c,d @@ ..."; an omitted count is 1.
bool read_ranges(std::string_view header, std::size_t& old_count, std::size_t& new_start, std::size_t& new_count) {
  if (!header.starts_with("@@ -")) return false;
  header.remove_prefix(4);
  std::size_t old_start = 0;
  if (!read_number(header, old_start)) return false;
  old_count = 1;
  if (header.starts_with(',')) {
    header.remove_prefix(1);
    if (!read_number(header, old_count)) return false;
  }
  if (!header.starts_with(" +")) return false;
  header.remove_prefix(2);
  if (!read_number(header, new_start)) return false;
  new_count = 1;
  if (header.starts_with(',')) {
    header.remove_prefix(1);
    if (!read_number(header, new_count)) return false;
  }
  return header.starts_with(" @@");
}

std::optional<HunkSides> hunk_sides(const PatchHunk& hunk) {
  HunkSides sides;
  if (!read_ranges(hunk.header, sides.old_count, sides.new_start, sides.new_count)) return std::nullopt;
  std::string_view body = hunk.text.substr(std::min(hunk.text.size(), hunk.header.size() + 1));
  std::size_t olds = 0, news = 0;
  bool last_old = false, last_new = false;  // where the previous line went
  while (!body.empty()) {
    const std::size_t nl = body.find('\n');
    std::string_view line = body.substr(0, nl);
    body.remove_prefix(nl == std::string_view::npos ? body.size() : nl + 1);
    // An empty line is an empty context line (diff.suppressBlankEmpty).
    const char kind = line.empty() ? ' ' : line.front();
    if (kind == '\\') {
      // "\ No newline at end of file": the line before has none.
      if (last_old && sides.old_bytes.ends_with('\n')) sides.old_bytes.pop_back();
      if (last_new && sides.new_bytes.ends_with('\n')) {
        sides.new_bytes.pop_back();
        sides.new_ends_file = true;
      }
      last_old = last_new = false;
      continue;
    }
    if (kind != ' ' && kind != '-' && kind != '+') return std::nullopt;
    if (!line.empty()) line.remove_prefix(1);
    last_old = kind != '+';
    last_new = kind != '-';
    if (last_old) {
      sides.old_bytes.append(line).push_back('\n');
      ++olds;
    }
    if (last_new) {
      sides.new_bytes.append(line).push_back('\n');
      ++news;
    }
  }
  if (olds != sides.old_count || news != sides.new_count) return std::nullopt;
  return sides;
}

// The byte offset where line `line` (0-based) of `text` begins; npos past
// the end.
std::size_t line_offset(std::string_view text, std::size_t line) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < line; ++i) {
    const std::size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) return std::string_view::npos;
    at = nl + 1;
  }
  return at;
}

// The change time as well: a write that set the modification time back
// cannot set it.
bool same_file_state(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Takes one hunk of the work tree's changes back out of the file itself,
// on the file's own bytes: every byte outside the hunk stays as it is. git's
// reverse apply would read the file through its clean conversion and write
// it back through smudge, so a filter or a line-ending setting would change
// lines the hunk never touched; a file whose bytes are converted on the
// way into git is refused instead. nullopt: the path is a symbolic link,
// which no conversion touches, or no longer exists; git's apply step then
// does the work.
std::optional<Status> discard_in_file(const std::string& repo_path, const std::string& file_path,
                                      std::string_view file_header, const PatchHunk& hunk) {
  // "index <old>..<new>[ <mode>]": <new> is the object of the work tree's
  // file as git's clean conversion made it (in full: --full-index).
  std::string cleaned_oid;
  for (std::string_view line : lines(file_header)) {
    if (!line.starts_with("index ")) continue;
    line.remove_prefix(6);
    const std::size_t dots = line.find("..");
    if (dots == std::string_view::npos) break;
    line.remove_prefix(dots + 2);
    cleaned_oid = std::string(line.substr(0, line.find(' ')));
  }
  if (cleaned_oid.empty()) return fail(kHunkConverted);
  auto tree = work_tree_of(repo_path);
  if (!tree) return fail("Failed to read " + bounded_prefix(file_path) + ": " + tree.error());
  auto root = Folder::open(*tree);
  if (!root) return fail("Failed to read " + bounded_prefix(file_path) + ": " + root.error());
  auto at = root->open_parent(file_path);
  if (!at) return fail("Failed to read " + bounded_prefix(file_path) + ": " + at.error());
  struct stat before {};
  if (::fstatat(at->folder.fd(), at->name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
    // A deleted file is written anew from the hunk: no bytes of the user's
    // are there to keep.
    if (errno == ENOENT) return std::nullopt;
    return fail("Failed to read " + bounded_prefix(file_path) + ": " + os_error_text(errno));
  }
  if (S_ISLNK(before.st_mode)) return std::nullopt;
  if (!S_ISREG(before.st_mode)) return fail(kHunkGone);
  Fd fd(::openat(at->folder.fd(), at->name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return fail("Failed to read " + bounded_prefix(file_path) + ": " + os_error_text(errno));
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0 || !same_file_state(before, opened)) return fail(kHunkChanged);

  // The hunk's lines are the file's own bytes only when git's clean
  // conversion leaves this file as it is: the object the diff was made of
  // must be these very bytes. (A file that changed since the diff fails
  // this as well, and is not touched either.) git hashes the very file
  // this descriptor holds open (no name is looked up again, so no link can
  // be swapped in), from its start, and maps it rather than take it
  // through a pipe; the size, times and inode, the same after the bytes
  // are read here as before git ran, show that nothing wrote the file in
  // between, so the bytes read are the bytes hashed.
  GitRunOptions hash_options;
  hash_options.stdin_fd = fd.get();
  if (::lseek(fd.get(), 0, SEEK_SET) != 0)
    return fail("Failed to read " + bounded_prefix(file_path) + ": " + os_error_text(errno));
  auto hashed = run_git_process(repo_path, {"hash-object", "--stdin", "--no-filters"}, hash_options);
  if (!hashed) return fail("Failed to execute git: " + hashed.error());
  if (!hashed->success()) return fail(git_failure_message(*hashed, {"hash-object", "--stdin", "--no-filters"}));
  if (trim(hashed->out) != cleaned_oid) {
    // Either git converts this file on its way in, or it changed since the
    // diff: hashed as git would store it, the first still gives the diff's
    // object. Only the reply's text depends on which.
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) return fail(kHunkChanged);
    const GitArgs as_stored = {"hash-object", "--stdin", "--path=" + file_path};
    auto converted = run_git_process(repo_path, as_stored, hash_options);
    const bool same = converted && converted->success() && trim(converted->out) == cleaned_oid;
    return fail(same ? kHunkConverted : kHunkChanged);
  }
  // git may have read through the shared offset (a small file).
  if (::lseek(fd.get(), 0, SEEK_SET) != 0)
    return fail("Failed to read " + bounded_prefix(file_path) + ": " + os_error_text(errno));
  InputFile in = InputFile::adopt(std::move(fd));
  auto read = in.read_prefix(static_cast<std::size_t>(-1));
  if (!read) return fail("Failed to read " + bounded_prefix(file_path) + ": " + read.error());
  std::string& bytes = read->bytes;
  if (bytes.size() != static_cast<std::size_t>(before.st_size)) return fail(kHunkChanged);

  auto sides = hunk_sides(hunk);
  if (!sides) return fail(kHunkChanged);
  // An empty new side stands after its line; any other starts at it.
  const std::size_t first = sides->new_count == 0 ? sides->new_start : sides->new_start - 1;
  const std::size_t offset = sides->new_count == 0 && sides->new_start == 0 ? 0 : line_offset(bytes, first);
  if (offset == std::string::npos || bytes.compare(offset, sides->new_bytes.size(), sides->new_bytes) != 0 ||
      (sides->new_ends_file && offset + sides->new_bytes.size() != bytes.size()))
    return fail(kHunkChanged);
  // Spliced in the buffer read (the file on the disk stays whole until the
  // rename): a second buffer of the file's size would cost its page faults.
  bytes.replace(offset, sides->new_bytes.size(), sides->old_bytes);
  const std::string& result = bytes;

  // An edit that landed since the file was read is not written over.
  struct stat now {};
  if (::fstatat(at->folder.fd(), at->name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !same_file_state(before, now))
    return fail(kHunkChanged);
  ReplaceOptions options;
  const std::size_t slash = file_path.rfind('/');
  options.is_tracked = tracked_names_in(repo_path, slash == std::string::npos ? "" : file_path.substr(0, slash));
  if (auto w = replace_file_in(at->folder, at->name, result, options))
    return fail("Failed to write " + bounded_prefix(file_path) + ": " + w->text);
  return Status{};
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
  // --full-index: the discard compares the file with the object named in
  // the header; the hunks are the same.
  GitArgs shown = local_diff_args(file_path, side == HunkSide::staged);
  shown.insert(shown.end() - 2, "--full-index");
  GitArgs raw = shown;
  raw.insert(raw.end() - 2, "--no-textconv");
  TW_TRY(std::string text, git_bytes(repo_path, raw));
  TW_TRY(bool converted, textconv_may_apply(repo_path, file_path));
  if (converted) {
    TW_TRY(std::string seen, git_bytes(repo_path, shown));
    if (seen != text) return fail(kHunkTextConv);
  }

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
  const bool in_work_tree = std::find(apply_args.begin(), apply_args.end(), "--cached") == apply_args.end();
  if (in_work_tree && side == HunkSide::unstaged) {
    if (auto done = discard_in_file(repo_path, file_path, file.header, hunk)) return std::move(*done);
  }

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
  // A discard reads the working file and writes it anew: two at once (two
  // hunks of one file, or two copies of the program) would each write over
  // the other's result. The diff is taken inside the lock as well, so the
  // second sees the first one's file. Staging goes through git's index lock.
  std::optional<FolderLock> edits;
  if (std::find(apply_args.begin(), apply_args.end(), "--cached") == apply_args.end()) {
    auto lock = lock_repo_edits(repo_path);
    if (!lock) return fail("Failed to write " + bounded_prefix(file_path) + ": " + lock.error());
    edits.emplace(std::move(*lock));
  }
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
