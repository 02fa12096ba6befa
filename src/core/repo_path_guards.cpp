/*
 * Decides whether a path may be used inside a repository, first by its text and then by what it
 * resolves to on disk. The text checks refuse absolute paths, ".." and .git components without
 * touching the file system. The resolving step runs them first, then canonicalizes root and file
 * and tests containment and .git again on the results. A separate walk finds symbolic links in a
 * path as it was given.
 */
#include "core/repo_path_guards.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

#include "core/process.hpp"
#include "core/text.hpp"

namespace tw {

bool is_dot_git_component(std::string_view component) {
  if (component.size() != 4) return false;
  static constexpr char kGit[] = ".git";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = component[i];
    // Folds ASCII capitals by hand, so ".GIT" and ".Git" match whatever the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kGit[i]) return false;
  }
  return true;
}

namespace {
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

constexpr const char* kNotRelative = "Only repository-relative paths are allowed";
}  // namespace

Status validate_relative_repo_path(std::string_view path) {
  if (path.size() >= 3 && is_ascii_letter(path[0]) && path[1] == ':' && (path[2] == '/' || path[2] == '\\'))
    return fail(kNotRelative);
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return fail(kNotRelative);
  std::size_t i = 0;
  // With <= an empty path or the empty part after a final slash still gets its pass: "a/" ends
  // with i == 2 == size.
  while (i <= path.size()) {
    std::size_t slash = path.find('/', i);
    std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    std::string_view component = path.substr(i, end - i);
    if (component == "..") return fail("Path traversal ('..') is not allowed");
    if (is_dot_git_component(component)) return fail("Reading .git internals is not allowed");
    if (slash == std::string_view::npos) break;
    i = slash + 1;
  }
  return {};
}

Status validate_entry_path(std::string_view path) {
  // The relative check accepts an empty path and "." components; an entry path may have neither.
  if (path.empty()) return fail("Path must not be empty");
  TW_CHECK(validate_relative_repo_path(path));
  for (std::string_view component : split(path, '/'))
    if (component == ".") return fail("Path segments '.' are not allowed");
  return {};
}

Result<std::string> canonical_path(const std::string& path) {
  // c_str() would end at an embedded NUL, and a shorter path than the one given would be resolved.
  if (has_nul(path)) return fail(os_error_text(EINVAL));
  // Given a null buffer, realpath allocates the result, which must be freed here; it fails unless
  // the whole path exists.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return fail(os_error_text(errno));
  std::string out(resolved);
  std::free(resolved);
  return out;
}

bool is_within(const std::string& root, const std::string& path) {
  if (root == "/") return !path.empty() && path.front() == '/';
  if (path.size() < root.size() || path.compare(0, root.size(), root) != 0) return false;
  // The next character must be a separator: for root "/repo", "/repo/a" passes but "/repository"
  // has 's' at index 5 and fails.
  return path.size() == root.size() || path[root.size()] == '/';
}

bool has_dot_git_below(const std::string& root, const std::string& path) {
  std::string_view rest(path);
  // Skips the root by length alone, so path must already be known to lie within it. A .git
  // component in the root's own path does not count.
  rest.remove_prefix(root == "/" ? 0 : std::min(root.size(), rest.size()));
  std::size_t i = 0;
  while (i <= rest.size()) {
    std::size_t slash = rest.find('/', i);
    std::size_t end = slash == std::string_view::npos ? rest.size() : slash;
    if (is_dot_git_component(rest.substr(i, end - i))) return true;
    if (slash == std::string_view::npos) break;
    i = slash + 1;
  }
  return false;
}

Result<std::string> resolve_repo_file(const std::string& repo_path, const std::string& file_path) {
  TW_CHECK(validate_relative_repo_path(file_path));
  std::string candidate = file_path.empty() ? repo_path : repo_path + "/" + file_path;
  auto root = canonical_path(repo_path);
  if (!root) return fail("Cannot resolve repository root: " + root.error());
  auto file = canonical_path(candidate);
  if (!file) return fail("File not found: " + bounded_prefix(file_path));
  if (!is_within(*root, *file)) return fail("Path escapes the repository");
  // The text check saw the path before links were followed: a link "notes" to ".git/config" passes
  // there and is caught here.
  if (has_dot_git_below(*root, *file)) return fail("Accessing .git internals is not allowed");
  struct stat st {};
  if (::stat(file->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail("'" + bounded_prefix(file_path) + "' is a directory");
  return std::move(*file);
}

Result<std::string> resolve_repo_file_to_read(const std::string& repo_path, const std::string& file_path) {
  auto file = resolve_repo_file(repo_path, file_path);
  // Matched by its exact text, so this string and the one in resolve_repo_file must change
  // together.
  if (!file && file.error() == "Accessing .git internals is not allowed")
    return fail("Reading .git internals is not allowed");
  return file;
}

std::optional<std::string> first_linked_component(const std::string& repo_path, std::string_view path) {
  std::string prefix;
  for (std::string_view component : split(path, '/')) {
    if (component.empty()) continue;
    if (!prefix.empty()) prefix += '/';
    prefix.append(component);
    struct stat st {};
    // lstat does not follow the last component, and the earlier ones were already found not to be
    // links. For "a/b/c" it looks at "a", "a/b", "a/b/c"; the first that cannot be examined ends
    // the walk with no link reported.
    if (::lstat((repo_path + "/" + prefix).c_str(), &st) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode)) return prefix;
  }
  return std::nullopt;
}

Status refuse_linked_components(const std::string& repo_path, std::string_view path) {
  if (auto linked = first_linked_component(repo_path, path))
    return fail("Refusing '" + bounded_prefix(path) + "': '" + bounded_prefix(*linked) + "' is a symbolic link");
  return {};
}

}  // namespace tw
