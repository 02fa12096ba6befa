/*
 * Reads and replaces whole text files in the working tree. Both functions resolve the path against
 * the work tree, open the repository root for it and then open the file beneath that root. Reading
 * returns the text only if it passes the binary, size and UTF-8 tests; writing tests the existing
 * file's head for binary content before replacing it.
 */
#include "commands/apply/repo_file_text.hpp"

#include <utf8.h>

#include "git/checks.hpp"
#include "git/tracked_names.hpp"
#include "git/work_tree.hpp"
#include "core/repo_path_guards.hpp"
#include "core/input_file.hpp"
#include "core/repo_beneath.hpp"
#include "core/text.hpp"

namespace tw {

Result<std::string> read_repo_file_text(const std::string& repo_path, const std::string& file_path) {
  TW_CHECK(require_git_repo(repo_path));
  TW_TRY(const std::string tree, work_tree_of(repo_path));
  TW_TRY(std::string path, resolve_repo_file(tree, file_path));
  TW_TRY(RepoFile file, open_repo_root_for(tree, path));
  auto opened = open_repo_file_to_read(file);
  if (!opened) return fail("Failed to read file: " + opened.error());
  auto text = opened->read_prefix(kEditLimitBytes);
  if (!text) return fail("Failed to read file: " + text.error());
  const std::string shown = bounded_prefix(file_path);
  // Tested before the size, so a huge binary file is reported as binary.
  if (looks_binary_prefix(text->bytes)) return fail("'" + shown + "' is a binary file");
  // Must come before the UTF-8 test: a prefix cut at the limit can end inside a multi-byte
  // character and would be called invalid.
  if (text->more) return fail("'" + shown + "' is too large to edit here (max 4 MB)");
  if (!utf8::is_valid(text->bytes.begin(), text->bytes.end())) return fail("'" + shown + "' is not valid UTF-8 text");
  return std::move(text->bytes);
}

Status write_repo_file_text(const std::string& repo_path, const std::string& file_path, const std::string& content) {
  TW_CHECK(require_git_repo(repo_path));
  TW_TRY(const std::string tree, work_tree_of(repo_path));
  TW_TRY(std::string path, resolve_repo_file(tree, file_path));
  if (content.size() > kEditLimitBytes) return fail("New content is too large (max 4 MB)");
  TW_TRY(RepoFile file, open_repo_root_for(tree, path));

  // Opening the file first is what keeps this from creating one: a missing file fails here.
  auto existing = open_repo_file_to_read(file);
  if (!existing) return fail("Failed to read file: " + existing.error());
  // Only the bytes the binary test looks at are read.
  auto head = existing->read_prefix(kBinaryTestBytes);
  if (!head) return fail("Failed to read file: " + head.error());
  if (looks_binary_prefix(head->bytes))
    return fail("'" + bounded_prefix(file_path) + "' is a binary file \u2014 refusing to overwrite");

  if (file.relative.empty() || file.relative.back() == '/') return fail("Cannot resolve parent directory");
  ReplaceOptions options;
  const auto slash = file.relative.rfind('/');
  // The part before the last slash is the directory: "src/a.txt" gives "src", and "a.txt" gives an
  // empty string.
  options.is_tracked = tracked_names_in(repo_path, slash == std::string::npos ? "" : file.relative.substr(0, slash));
  // A value here means failure, and its step selects the message.
  if (auto w = replace_repo_file(file, content, options)) {
    if (w->step == WriteFailure::Step::write) return fail("Failed to write temp file: " + w->text);
    return fail("Failed to replace file: " + w->text);
  }
  return {};
}

}  // namespace tw
