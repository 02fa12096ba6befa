#include "commands/git/gitignore.hpp"

#include <fcntl.h>

#include <cerrno>

#include "git/checks.hpp"
#include "git/git_text.hpp"
#include "git/work_tree.hpp"
#include "core/beneath.hpp"
#include "core/file_io.hpp"
#include "core/input_file.hpp"
#include "core/process.hpp"
#include "core/text.hpp"

namespace tw {
namespace {

constexpr const char* kGitignore = ".gitignore";
const char* const kSymlinkRefusal = "Refusing to edit .gitignore: it is a symbolic link";

// nullopt content: the file does not exist. Opened beneath the root held
// open, following no link: a committed link would carry the edit out of
// the tree.
Result<std::optional<std::string>> read_existing(const Folder& root) {
  // O_NONBLOCK: a FIFO in its place must not block the open.
  auto fd = root.open_beneath(kGitignore, O_RDONLY | O_NONBLOCK);
  if (!fd) {
    if (fd.error() == os_error_text(ENOENT)) return std::optional<std::string>{};
    if (fd.error() == os_error_text(ELOOP)) return fail(kSymlinkRefusal);
    return fail("Failed to read .gitignore: " + fd.error());
  }
  InputFile in = InputFile::adopt(std::move(*fd));
  auto read = in.read_prefix(kMaxGitignoreBytes);
  if (!read) return fail("Failed to read .gitignore: " + read.error());
  if (read->more) return fail("Failed to read .gitignore: " + std::string(kGitignoreTooLarge));
  if (lossy_utf8(read->bytes) != read->bytes)
    return fail("Failed to read .gitignore: the file is not valid UTF-8 text");
  return std::optional<std::string>(std::move(read->bytes));
}

}  // namespace

Status add_to_gitignore(const std::string& repo_path, const std::string& pattern) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  if (pattern.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    return fail("Invalid .gitignore pattern: it must be one line without line breaks or NUL");
  auto lock = lock_repo_edits(repo_path);
  if (!lock) return fail("Failed to write .gitignore: " + lock.error());
  auto tree = work_tree_of(repo_path);
  if (!tree) return fail("Failed to read .gitignore: " + tree.error());
  auto root = Folder::open(*tree);
  if (!root) return fail("Failed to read .gitignore: " + root.error());
  TW_TRY(std::optional<std::string> existing, read_existing(*root));
  std::string content = existing.value_or("");
  const std::string_view wanted = trim(pattern);
  for (std::string_view line : output_lines(content)) {
    if (trim(line) == wanted) return {};
  }
  std::string addition;
  if (!content.empty() && content.back() != '\n') addition += '\n';
  addition += pattern;
  addition += '\n';
  // Never a file the next call would refuse to read.
  if (content.size() + addition.size() > kMaxGitignoreBytes)
    return fail("Failed to write .gitignore: " + std::string(kGitignoreTooLarge));
  // Appending, not rewriting: the lines already there are never at risk.
  if (auto w = append_file_in(*root, kGitignore, addition)) {
    if (w->text == kIsSymlink) return fail(kSymlinkRefusal);
    return fail("Failed to write .gitignore: " + w->text);
  }
  return {};
}

}  // namespace tw
