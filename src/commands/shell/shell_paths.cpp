/*
 * Textual checks that refuse a path or custom editor program by the first rule it breaks, so the
 * order of the tests decides which message the caller sees.
 */
#include "commands/shell/shell_paths.hpp"

namespace tw {
namespace {

constexpr std::size_t kMaxCustomEditor = 260;
// The length is given because the text holds a NUL, which would otherwise end it after two
// characters; it must be updated with the list.
constexpr std::string_view kDisallowedInEditor{"\n\r\0\"'&|<>^`%();!$", 17};

}  // namespace

bool is_network_path(std::string_view text) {
  // Both characters must be the same kind: a slash followed by a backslash does not match.
  return text.size() >= 2 && ((text[0] == '\\' && text[1] == '\\') || (text[0] == '/' && text[1] == '/'));
}

Status validate_shell_path(std::string_view path) {
  if (path.empty()) return fail("Empty path");
  if (path.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos)
    return fail("Path contains control characters");
  if (is_network_path(path)) return fail("Network (UNC) paths are not allowed");
  if (path.find("://") != std::string_view::npos) return fail("URLs are not allowed here");
  // Every launcher hands the path to a program that would read it as an
  // option ("--install-extension=...", "-Dfoo=bar").
  if (path.front() == '-') return fail("Paths starting with '-' are not allowed");
  return {};
}

Status validate_custom_editor(std::string_view editor) {
  if (editor.empty() || editor.size() > kMaxCustomEditor || is_network_path(editor)) return fail("Invalid editor");
  if (editor.find_first_of(kDisallowedInEditor) != std::string_view::npos)
    return fail("Custom editor command contains disallowed characters");
  // front() needs a non-empty value, which the first test ensures.
  if (editor.front() != '/') return fail("A custom editor must be an absolute path to an installed program");
  return {};
}

}  // namespace tw
