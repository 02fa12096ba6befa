/*
 * Checks the command lines that open a terminal or a file manager, and the process start behind
 * them. The Linux builders ask a callback whether a program is available, so the tables can play
 * through different desktops without those programs installed. start_detached is then run on a
 * real script in a given working folder, and the last test sends bad paths through the commands
 * themselves.
 */
#include "commands/shell/launch.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "support/temp_repo.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Argv = std::vector<std::string>;

// The blank in the path needs no quoting, since each argv element reaches the program whole.
TEST(Launch, MacOsCommandLines) {
  const std::string p = "/Users/me/My Repo";
  EXPECT_EQ(macos_terminal_launch(p).argv, (Argv{"open", "-a", "Terminal", p}));
  EXPECT_EQ(macos_reveal_launch(p).argv, (Argv{"open", "-R", p}));
  EXPECT_EQ(macos_reveal_launch(p + "/src/a.cpp").argv, (Argv{"open", "-R", p + "/src/a.cpp"}));
}

TEST(Launch, LinuxTerminalIsTheFirstFound) {
  TempDir dir;
  // A real folder and file are needed because the result depends on the disk: an existing file is
  // replaced by its folder, a missing path is not.
  fs::create_directory(dir.path() / "repo");
  std::ofstream(dir.path() / "repo" / "file.txt") << "x";
  const std::string repo = dir.str() + "/repo";
  struct Row {
    std::set<std::string> available;
    std::string path;
    Argv argv;
    std::string cwd;
  };
  // The order of preference is x-terminal-emulator, gnome-terminal, konsole, xterm; with konsole
  // and xterm available, konsole wins. cwd is set in every row, so xterm, which gets no folder
  // option, still starts in the right place.
  std::vector<Row> rows = {
      {{"x-terminal-emulator", "gnome-terminal", "xterm"}, repo, {"x-terminal-emulator"}, repo},
      {{"gnome-terminal", "konsole"}, repo, {"gnome-terminal", "--working-directory=" + repo}, repo},
      {{"konsole", "xterm"}, repo, {"konsole", "--workdir=" + repo}, repo},
      {{"xterm"}, repo, {"xterm"}, repo},
      // A file opens the terminal in its folder.
      {{"gnome-terminal"}, repo + "/file.txt", {"gnome-terminal", "--working-directory=" + repo}, repo},
      // A missing folder is kept, so starting fails instead of opening elsewhere.
      {{"xterm"}, repo + "/gone", {"xterm"}, repo + "/gone"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    auto spec = linux_terminal_launch(r.path, [&](const std::string& n) { return r.available.count(n) > 0; });
    ASSERT_TRUE(spec.has_value());
    EXPECT_EQ(spec->argv, r.argv);
    EXPECT_EQ(spec->cwd, r.cwd);
  }
  EXPECT_FALSE(linux_terminal_launch(repo, [](const std::string&) { return false; }).has_value());
}

TEST(Launch, LinuxRevealOpensTheContainingFolder) {
  struct Row {
    std::set<std::string> available;
    std::string path;
    Argv argv;
  };
  // A trailing slash is dropped before the parent is taken, so /home/me/repo/ gives /home/me and
  // not /home/me/repo. The root is its own parent, and a bare name gives the current folder.
  // xdg-open is preferred when both are available; gio needs its open subcommand.
  std::vector<Row> rows = {
      {{"xdg-open", "gio"}, "/home/me/repo/src/a.cpp", {"xdg-open", "/home/me/repo/src"}},
      {{"gio"}, "/home/me/repo", {"gio", "open", "/home/me"}},
      {{"gio"}, "/home/me/repo/", {"gio", "open", "/home/me"}},
      {{"xdg-open"}, "/repo", {"xdg-open", "/"}},
      {{"xdg-open"}, "/", {"xdg-open", "/"}},
      {{"xdg-open"}, "notes.md", {"xdg-open", "."}},
      {{"xdg-open"}, "-rf/notes.md", {"xdg-open", "./-rf"}},  // never read as an option
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    auto spec = linux_reveal_launch(r.path, [&](const std::string& n) { return r.available.count(n) > 0; });
    ASSERT_TRUE(spec.has_value());
    EXPECT_EQ(spec->argv, r.argv);
  }
  EXPECT_FALSE(linux_reveal_launch("/x", [](const std::string&) { return false; }).has_value());
}

TEST(Launch, StartsARealProgramDetached) {
  TempDir dir;
  fs::path marker = dir.path() / "ran";
  fs::path script = dir.path() / "touch-marker";
  // The script touches a relative name, so the marker shows up in dir only if dir was the working
  // folder.
  std::ofstream(script) << "#!/bin/sh\ntouch ran\n";
  fs::permissions(script, fs::perms::owner_all);
  // Success means that the script was started, not that it has finished, so the marker is polled
  // for: 12000 tries of 10 ms, about 120 seconds at most.
  ASSERT_TRUE(start_detached({{script.string()}, dir.str()}).ok());
  // A generous bound: a busy machine may take a while to start it.
  for (int i = 0; i < 12000 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(marker));  // ran in the given working folder

  // A program that cannot be started must come back as an error to the caller, even though the
  // process is detached.
  auto missing = start_detached({{"/nonexistent/program"}, {}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  // Here the program exists and the folder does not, yet the text is the same, as both are system
  // error 2.
  auto bad_folder = start_detached({{"/bin/true"}, dir.str() + "/no-such-folder"});
  ASSERT_FALSE(bad_folder.ok());
  EXPECT_EQ(bad_folder.error(), "No such file or directory (os error 2)");
}

TEST(Launch, CommandsRefuseBadPathsBeforeStarting) {
  struct Row {
    std::string path, want;
  };
  // Both commands must give the path check's own message, whether or not the machine has a
  // terminal or a file manager to start.
  for (const char* command : {"open_terminal", "show_in_file_explorer"}) {
    for (const Row& r : std::vector<Row>{
             {"", "Empty path"},
             {"/a\rb", "Path contains control characters"},
             {"\\\\srv\\share", "Network (UNC) paths are not allowed"},
             {"smb://srv/share", "URLs are not allowed here"},
         }) {
      SCOPED_TRACE(std::string(command) + " " + r.path);
      auto reply = test::invoke(command, {{"path", r.path}});
      ASSERT_FALSE(reply.ok());
      EXPECT_EQ(reply.error(), r.want);
    }
  }
}

}  // namespace
}  // namespace tw
