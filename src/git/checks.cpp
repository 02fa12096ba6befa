/*
 * Tests paths, revisions and names before they are given to git. The path and revision checks
 * start no process: they look at the text, or for a path also at the file system. The name checks
 * do their text tests first and then let git decide through run_git. Refusals quote the value
 * through bounded_prefix, and those for revisions also escape it.
 */
#include "git/checks.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <utf8.h>

#include "git/runner.hpp"
#include "core/text.hpp"

namespace tw {

bool is_git_repo(const std::string& path) {
  // c_str() ends at the first NUL, so without this test stat would look at a shorter path than the
  // one given.
  if (path.empty() || path.front() != '/' || has_nul(path)) return false;
  std::filesystem::path dot_git = std::filesystem::path(path) / ".git";
  struct stat st {};
  return ::stat(dot_git.c_str(), &st) == 0;
}

Result<std::string> require_git_repo(const std::string& path) {
  if (!is_git_repo(path)) return fail(kNotARepo);
  return std::string(path);
}

std::string escape_revision(const std::string& value) {
  std::string out;
  auto it = value.begin();
  char hex[16];
  while (it != value.end()) {
    char32_t c;
    try {
      c = utf8::next(it, value.end());
    } catch (const utf8::exception&) {
      c = 0xFFFD;
      ++it;
    }
    switch (c) {
      // `continue` goes on with the while loop, past the range test below that would append the
      // character again.
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '\\': out += "\\\\"; continue;
      case '\'': out += "\\'"; continue;
      case '"': out += "\\\""; continue;
      default: break;
    }
    if (c >= 32 && c <= 126) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(c));
      out += "\\u{";
      out += hex;
      out += "}";
    }
  }
  return out;
}

Status validate_revision(const std::string& value) {
  // The length 3 keeps the NUL in the set; a bare C string would end before it.
  if (value.empty() || value.front() == '-' || value.find_first_of(std::string("\n\r\0", 3)) != std::string::npos)
    return fail("Invalid revision '" + escape_revision(bounded_prefix(value)) + "'");
  return {};
}

Status validate_branch_ref(const std::string& value) {
  TW_CHECK(validate_revision(value));
  if (value.front() == '+' || value.find_first_of(":*") != std::string::npos)
    return fail("Invalid revision '" + escape_revision(bounded_prefix(value)) + "'");
  return {};
}

namespace {
Result<std::string> validate_ref_name(const std::string& repo_path, const std::string& name, const char* kind_empty,
                                      const char* kind_invalid, const GitArgs& check_args_prefix, bool tag) {
  std::string trimmed(trim(name));
  if (trimmed.empty()) return fail(kind_empty);
  std::string invalid = std::string(kind_invalid) + "'" + bounded_prefix(trimmed) + "'";
  // Tested before the prefix goes on: git's format check accepts "refs/tags/-x", yet a bare "-x"
  // on a command line reads as an option.
  if (trimmed.front() == '-') return fail(invalid);
  GitArgs args = check_args_prefix;
  // Without --branch, check-ref-format wants a name with a slash, so tag "v1" is checked as
  // "refs/tags/v1".
  args.push_back(tag ? "refs/tags/" + trimmed : trimmed);
  if (!run_git(repo_path, args)) return fail(invalid);
  return trimmed;
}
}  // namespace

Result<std::string> validate_tag_name(const std::string& repo_path, const std::string& name) {
  return validate_ref_name(repo_path, name, "Tag name cannot be empty", "Invalid tag name: ", {"check-ref-format"},
                           true);
}

Result<std::string> validate_branch_name(const std::string& repo_path, const std::string& name) {
  // git's check accepts "+name", which any later push would read as a
  // forced update.
  if (std::string_view t = trim(name); !t.empty() && t.front() == '+')
    return fail("Invalid branch name: '" + bounded_prefix(t) + "'");
  return validate_ref_name(repo_path, name, "Branch name cannot be empty", "Invalid branch name: ",
                           {"check-ref-format", "--branch"}, false);
}

// With --verify the name must be spelled in full: "refs/heads/main" is found, "main" is not. A git
// that could not be run also gives false.
bool ref_exists(const std::string& repo_path, const std::string& full_ref) {
  return run_git(repo_path, {"show-ref", "--verify", "--quiet", full_ref}).ok();
}

}  // namespace tw
