/*
 * Checks how a file is opened in an editor, from the command line to the started process. Tables
 * give editor_launch an editor, a path and an optional line, and compare the argv or the refusal
 * text. Detection runs against temporary folders that serve as the search path, so its results do
 * not depend on the machine, and once through the command. The last test sends JSON arguments
 * through test::invoke and starts real processes.
 */
#include "commands/shell/editors.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "support/temp_repo.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Several ids lead to one launcher, so both spellings are listed: vscode and code both start code,
// sublime and subl both start subl.
TEST(Editors, CommandLines) {
  using Args = std::vector<std::string>;
  const std::string p = "/home/me/repo/src/main.cpp";
  struct Row {
    std::string editor;
    std::optional<std::uint32_t> line;
    Args want;
  };
  std::vector<Row> rows = {
      {"auto", 42, {"code", "-g", p + ":42"}},
      {"vscode", 1, {"code", "-g", p + ":1"}},
      {"code", 0, {"code", "-g", p + ":0"}},
      {"vscode-insiders", 9, {"code-insiders", "-g", p + ":9"}},
      {"code-insiders", 9, {"code-insiders", "-g", p + ":9"}},
      {"cursor", 4294967295u, {"cursor", "-g", p + ":4294967295"}},
      {"idea", 7, {"idea", "--line", "7", p}},
      {"rider", 7, {"rider", "--line", "7", p}},
      {"webstorm", 70, {"webstorm", "--line", "70", p}},
      {"sublime", 5, {"subl", p + ":5"}},
      {"subl", 5, {"subl", p + ":5"}},
      {"atom", 12, {"atom", p + ":12"}},
      {"notepad++", 3, {"notepad++", "-n3", p}},
      {"notepadpp", 3, {"notepad++", "-n3", p}},
      {"/opt/editor/bin/ed it", 3, {"/opt/editor/bin/ed it", p}},  // custom: the line is ignored
  };
  // These ids add a line number in one form or another; when none is given, no flag, colon or
  // empty argument may be left behind.
  for (const char* id : {"vscode", "code", "auto", "vscode-insiders", "code-insiders", "cursor", "idea", "rider",
                         "webstorm", "sublime", "subl", "atom", "notepadpp", "notepad++"}) {
    auto spec = editor_launch(id, p, std::nullopt);
    ASSERT_TRUE(spec.ok()) << id << ": " << spec.error();
    // Asserted before argv[1] is read, as a shorter argv would be indexed past its end.
    ASSERT_EQ(spec->argv.size(), 2u) << id;
    EXPECT_EQ(spec->argv[1], p) << id;  // without a line: the path alone
  }
  for (const auto& r : rows) {
    SCOPED_TRACE(r.editor);
    auto spec = editor_launch(r.editor, p, r.line);
    ASSERT_TRUE(spec.ok()) << spec.error();
    EXPECT_EQ(spec->argv, r.want);
    EXPECT_EQ(spec->cwd, "");
  }
}

// Ids are matched with their case: VSCode is not vscode, so it is taken for a custom editor and
// fails the absolute-path rule.
TEST(Editors, RefusalsCheckTheEditorFirst) {
  struct Row {
    std::string editor, path, want;
  };
  // Rows with two bad parts show the order of the checks. /usr/bin/vim passes the editor rules and
  // only then gets Empty path, whereas /bin/$x with the same empty path is refused for its
  // characters. The path rules hold for named and custom editors alike.
  std::vector<Row> rows = {
      {"VSCode", "/x", "A custom editor must be an absolute path to an installed program"},
      {"Auto", "/x", "A custom editor must be an absolute path to an installed program"},
      {"", "", "Invalid editor"},  // the editor's message wins over the empty path
      {"/bin/$x", "", "Custom editor command contains disallowed characters"},
      {"//share/editor", "/x", "Invalid editor"},
      {"code", "", "Empty path"},
      {"/usr/bin/vim", "", "Empty path"},
      {"idea", "/a\nb", "Path contains control characters"},
      {"atom", "//server/x", "Network (UNC) paths are not allowed"},
      {"subl", "vscode://file/x", "URLs are not allowed here"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.editor + " | " + r.path);
    // The line is valid, so a refusal can come only from the editor or the path.
    auto spec = editor_launch(r.editor, r.path, 3);
    ASSERT_FALSE(spec.ok());
    EXPECT_EQ(spec.error(), r.want);
  }
}

void make_executable(const fs::path& p) {
  std::ofstream(p) << "#!/bin/sh\nexit 0\n";
  // A newly written file has no execute bit, and without it the launcher would not count as
  // installed, as the cursor file below shows.
  fs::permissions(p, fs::perms::owner_all);
}

TEST(Editors, DetectsLaunchersOnTheSearchPath) {
  TempDir bin, empty;
  // The files carry the launcher's name and not the editor's id: code makes vscode installed, subl
  // makes sublime installed.
  make_executable(bin.path() / "code");
  make_executable(bin.path() / "subl");
  make_executable(bin.path() / "notepad++");
  std::ofstream(bin.path() / "cursor") << "not executable";
  fs::create_directory(bin.path() / "idea");  // a folder is not a program

  auto found = detect_editors(bin.str());
  // Editors that are not found are still listed, so the size is 9 though only three launchers
  // exist. The check also keeps ids[i] in range in the loop below.
  ASSERT_EQ(found.size(), 9u);
  const std::vector<std::string> ids = {"vscode", "vscode-insiders", "cursor", "rider",    "idea",
                                        "webstorm", "sublime",       "atom",   "notepadpp"};
  for (std::size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(found[i].id);
    EXPECT_EQ(found[i].id, ids[i]);
    bool want = found[i].id == "vscode" || found[i].id == "sublime" || found[i].id == "notepadpp";
    EXPECT_EQ(found[i].installed, want);
  }
  // Index 6 is sublime in the order above. Comparing the dumped text fixes the order of the keys
  // as well as their values.
  EXPECT_EQ(to_json(found[6]).dump(), R"({"id":"sublime","name":"Sublime Text","command":"subl","installed":true})");

  for (const auto& e : detect_editors(empty.str())) {
    SCOPED_TRACE(e.id);
    EXPECT_FALSE(e.installed);
  }
}

TEST(Editors, DetectCommandRepliesNineRecords) {
  auto reply = test::invoke("detect_editors", Json::object());
  ASSERT_TRUE(reply.ok()) << reply.error();
  ASSERT_TRUE(reply->is_array());
  ASSERT_EQ(reply->size(), 9u);
  EXPECT_EQ((*reply)[0]["id"], "vscode");
  EXPECT_EQ((*reply)[8]["command"], "notepad++");
  // Which editors are present depends on the machine that runs the test, so only the type is
  // checked.
  for (const auto& e : *reply) EXPECT_TRUE(e["installed"].is_boolean());
}

TEST(Editors, OpenInEditorStartsWithoutWaiting) {
  TempDir dir;
  // A custom editor that runs until the test releases it, which it does only
  // after the reply: a command that waited for the editor would never answer
  // (the editor gives up after ten minutes, past the test's own bound).
  fs::path slow = dir.path() / "slow editor";
  fs::path release = dir.path() / "release";
  // The script looks for the release file every 0.1 seconds, at most 6000 times, which makes 600
  // seconds. The single quotes keep the file's path one word for the shell.
  std::ofstream(slow) << "#!/bin/sh\ni=0\nwhile [ ! -e '" << release.string()
                      << "' ] && [ $i -lt 6000 ]; do sleep 0.1; i=$((i+1)); done\n";
  fs::permissions(slow, fs::perms::owner_all);
  auto reply = test::invoke("open_in_editor", {{"editor", slow.string()}, {"path", dir.str() + "/file.txt"}});
  // Written before the reply is asserted, so a failed assertion cannot leave the script polling
  // until its limit.
  std::ofstream(release) << "go";
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_TRUE(reply->is_null());

  auto quick = test::invoke("open_in_editor", {{"editor", "/bin/true"}, {"path", "/tmp/x"}, {"line", 3}});
  ASSERT_TRUE(quick.ok()) << quick.error();

  struct Row {
    Json args;
    std::string want;
  };
  // The rows fail at different steps. The missing editor is a well-formed absolute path, so it
  // passes validation and fails only when it is started. The URL and the capitalised Idea are
  // refused by the path and editor rules. A line of -1 does not fit an unsigned 32-bit value, so
  // it fails while the arguments are converted.
  for (const Row& r : std::vector<Row>{
           {{{"editor", dir.str() + "/missing-editor"}, {"path", "/tmp/x"}},
            "Failed to open editor '" + dir.str() + "/missing-editor': No such file or directory (os error 2)"},
           {{{"editor", "idea"}, {"path", "https://example.com"}}, "URLs are not allowed here"},
           {{{"editor", "Idea"}, {"path", "/tmp/x"}}, "A custom editor must be an absolute path to an installed program"},
           {{{"editor", "idea"}, {"path", "/tmp/x"}, {"line", -1}},
            "invalid args `line` for command `open_in_editor`: invalid value: integer `-1`, expected u32"},
       }) {
    SCOPED_TRACE(r.args.dump());
    auto bad = test::invoke("open_in_editor", r.args);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), r.want);
  }
}

}  // namespace
}  // namespace tw
