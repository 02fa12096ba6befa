/*
 * Checks the two validators for paths and custom editors. Both return a Status, which the tables
 * compare as text, so a row shows which rule refused the input and, where two rules apply, which
 * comes first. The rules look at the text alone: neither a path nor an editor has to exist on disk
 * to be accepted.
 */
#include "commands/shell/shell_paths.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw {
namespace {

// Turns success into an empty string, so a row with an empty want expects the input to be
// accepted.
std::string path_error(const Status& s) { return s.ok() ? std::string() : s.error(); }

TEST(ShellPaths, PathRefusals) {
  const std::string ctl = "Path contains control characters";
  const std::string unc = "Network (UNC) paths are not allowed";
  const std::string url = "URLs are not allowed here";
  struct Row {
    std::string path, want;
  };
  std::vector<Row> rows = {
      {"/home/me/repo", ""},
      {"/home/me/repo/src/main.cpp", ""},
      {"relative/file", ""},
      {"/does/not/exist", ""},  // not required to exist
      {"/with\ttab", ""},       // other control characters are not tested
      {"/with space/and:colon", ""},
      {"/a:/b", ""},
      {"/", ""},
      {"", "Empty path"},
      {"/repo\nrm", ctl},
      {"/repo\r", ctl},
      {std::string("/repo\0x", 7), ctl},
      {"//server/share", unc},
      {"\\\\server\\share", unc},
      {"//", unc},
      {"\\\\", unc},
      {"/\\x", ""},
      {"\\/x", ""},
      {"file:///etc/passwd", url},
      {"/repo/https://x", url},
      {"//host/x://y", unc},  // the network rule comes first
      {"\n//x", ctl},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(path_error(validate_shell_path(r.path)), r.want);
  }
}

TEST(ShellPaths, CustomEditors) {
  const std::string invalid = "Invalid editor";
  const std::string chars = "Custom editor command contains disallowed characters";
  const std::string rel = "A custom editor must be an absolute path to an installed program";
  // One slash and 259 letters make 260 characters, the longest editor accepted; the row with one
  // more is refused.
  const std::string at_limit = "/" + std::string(259, 'e');
  struct Row {
    std::string editor, want;
  };
  // ~/bin/editor counts as relative because it does not begin with a slash. In the /bin/sh row it
  // is the quotes that are refused, as blanks are allowed.
  std::vector<Row> rows = {
      {"/usr/bin/vim", ""},
      {"/Applications/My Editor.app/Contents/MacOS/editor", ""},  // blanks are allowed
      {at_limit, ""},
      {at_limit + "e", invalid},
      {"", invalid},
      {"//server/editor", invalid},
      {"\\\\server\\editor", invalid},
      {"VSCode", rel},
      {"Code", rel},
      {"vim", rel},
      {"./editor", rel},
      {"~/bin/editor", rel},
      {"/usr/bin/$EDITOR", chars},
      {"/bin/sh -c 'x'", chars},
      {"/bin/a;b", chars},
      {"/bin/a|b", chars},
      {"/bin/a&b", chars},
      {"/bin/a<b", chars},
      {"/bin/a>b", chars},
      {"/bin/a^b", chars},
      {"/bin/a`b", chars},
      {"/bin/a%b", chars},
      {"/bin/a(b", chars},
      {"/bin/a)b", chars},
      {"/bin/a!b", chars},
      {"/bin/a\"b", chars},
      {"/bin/a\nb", chars},
      {"/bin/a\rb", chars},
      {std::string("/bin/a\0b", 8), chars},
      {"vim$", chars},  // characters before the absolute-path rule
      {"/bin/a\tb", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.editor);
    EXPECT_EQ(path_error(validate_custom_editor(r.editor)), r.want);
  }
}

}  // namespace
}  // namespace tw
