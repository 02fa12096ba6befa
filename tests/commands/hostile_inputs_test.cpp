// Hostile inputs over the commands that take values from the page and the
// files they open: deep and huge arguments, relative paths, links and FIFOs
// at each file, writers killed mid-write and writers racing from separate
// processes. Each row checks the reply text and that nothing outside changed.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "commands/settings/settings_store.hpp"
#include "core/json_limits.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "dispatch/command_table.hpp"
#include "support/invoke_path.hpp"
#include "support/command_call.hpp"
#include "dispatch/dispatcher.hpp"
#include "support/fake_claude.hpp"
#include "support/temp_repo.hpp"
#include "support/test_files.hpp"
#include "support/test_env.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TestRepo;
using test::slurp;
using test::put;

std::string error_of(const Result<Json>& r) { return r.ok() ? std::string("ok: ") + r->dump() : r.error(); }

// The arguments are moved in: the test itself must not copy a hostile value
// (copying is what would overflow).
Result<Json> call(const std::string& name, Json args) { return test::call_command(name, std::move(args)); }

std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// --- Arguments --------------------------------------------------------------

TEST(HostileArguments, DeepValuesAreRefusedBeforeAnythingRecurses) {
  TempDir dir;
  // The value counts its own level: {"junk": [..]} is one deeper than the arrays.
  EXPECT_FALSE(json_text_deeper_than("{\"junk\":" + nested(255) + "}"));
  EXPECT_TRUE(json_text_deeper_than("{\"junk\":" + nested(256) + "}"));
  // Brackets inside strings, escaped quotes included, are text.
  EXPECT_FALSE(json_text_deeper_than("\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"", 4));

  const std::string deep = "{\"junk\":" + nested(60000) + "}";
  const std::string refused = "invalid args `config` for command `write_tarnwell_config`: nested deeper than 256 levels";
  {
    // The dispatcher's own check, on a value parsed without any.
    Json args = Json::object();
    args["repoPath"] = dir.str();
    args["config"] = Json::parse(deep);
    EXPECT_EQ(error_of(call("write_tarnwell_config", std::move(args))), refused);
  }
  {
    Json args = Json::object();
    args["options"] = Json::parse(deep);
    EXPECT_EQ(error_of(call("send_to_claude", std::move(args))),
              "invalid args `options` for command `send_to_claude`: nested deeper than 256 levels");
  }
  {
    Json args = Json::object();
    args["options"] = Json::parse("{\"repoPath\":\"/\",\"prompt\":\"x\"}");
    args["onEvent"] = Json::parse(nested(60000));
    EXPECT_EQ(error_of(call("run_agentic_review", std::move(args))),
              "invalid args `onEvent` for command `run_agentic_review`: nested deeper than 256 levels");
  }
  // A value just inside the bound is read as usual.
  Json shallow = Json::object();
  shallow["repoPath"] = dir.str();
  shallow["config"] = Json::parse("{\"junk\":" + nested(254) + "}");
  EXPECT_EQ(error_of(call("write_tarnwell_config", std::move(shallow))), "ok: null");

  // The headless invoker refuses the text before parsing it.
  fs::remove(dir.path() / ".tarnwell.json");
  auto out = test::run({test::invoke_path(), "write_tarnwell_config",
                        "{\"repoPath\":\"" + dir.str() + "\",\"config\":" + deep + "}"});
  EXPECT_EQ(out.exit_code, 2);
  EXPECT_EQ(out.err, "invalid arguments for command write_tarnwell_config: nested deeper than 256 levels\n");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(HostileArguments, ErrorTextsQuoteABoundedPrefix) {
  TestRepo repo = TestRepo::init();
  const std::string huge(10 * 1024 * 1024, 'a');
  const std::string prefix = bounded_prefix(huge);
  ASSERT_EQ(prefix, std::string(kQuotedValueBytes, 'a') + "...");
  // A multi-byte character is never split.
  EXPECT_EQ(bounded_prefix("\xc3\xa9\xc3\xa9", 3), "\xc3\xa9...");

  struct Row {
    std::string name;
    Json args;
    std::string want;
  } rows[] = {
      {"get_local_file_diff",
       {{"path", repo.path()}, {"filePath", "a"}, {"staged", huge}},
       "invalid args `staged` for command `get_local_file_diff`: invalid type: string \"" + prefix +
           "\", expected a boolean"},
      {"run_agentic_review",
       {{"options", {{"repoPath", "/"}, {"prompt", "x"}}}, {"onEvent", huge}},
       "invalid channel value `" + bounded_prefix("\"" + huge) + "`, expected a string in the `__CHANNEL__:ID` format"},
      {"get_commit_files",
       {{"path", repo.path()}, {"commit", "-" + huge}},
       "Invalid revision '" + bounded_prefix("-" + huge) + "'"},
      {"create_tag",
       {{"path", repo.path()}, {"tagName", "-" + huge}},
       "Invalid tag name: '" + bounded_prefix("-" + huge) + "'"},
      {"reset_to_commit",
       {{"path", repo.path()}, {"commitHash", "HEAD"}, {"mode", huge}},
       "Invalid reset mode: " + prefix + ". Use soft, mixed, or hard."},
      {"write_text_file",
       {{"path", "/tmp/" + huge}, {"content", "x"}},
       "Refusing to write '" + bounded_prefix("/tmp/" + huge) +
           "': only text/export files (md, markdown, txt, text, html, htm) may be written"},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string got = error_of(call(row.name, std::move(row.args)));
    EXPECT_EQ(got, row.want);
    EXPECT_LT(got.size(), 1000u);
  }
}

// --- Relative repository and working folders ------------------------------

TEST(HostileArguments, RelativeRepositoryPathsAreRefused) {
  test::FakeClaude claude;
  test::ScopedPathPrefix on_path(claude.dir());
  TempDir cwd_marker;
  struct Row {
    std::string name;
    Json args;
    std::string want;
  } rows[] = {
      {"read_tarnwell_config", {{"repoPath", "."}},
       "Failed to read .tarnwell.json: the repository path must be absolute"},
      {"write_tarnwell_config", {{"repoPath", "repo"}, {"config", Json::object()}},
       "Failed to write .tarnwell.json: the repository path must be absolute"},
      {"send_to_claude", {{"options", {{"prompt", "x"}, {"workingDir", "."}}}},
       "Working directory is not a git repository"},
      {"run_agentic_review",
       {{"options", {{"repoPath", "."}, {"prompt", "x"}}}, {"onEvent", "__CHANNEL__:1"}},
       "Not a valid git repository"},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(error_of(call(row.name, std::move(row.args))), row.want);
  }
  EXPECT_TRUE(claude.print_runs().empty());  // nothing was started anywhere
  EXPECT_FALSE(fs::exists(fs::current_path() / "repo"));
}

// --- Files the commands open ----------------------------------------------

void make_fifo(const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p; }

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// One planted thing at a name, and what each command must answer.
enum class Plant { link_outside, dangling_link, link_dev_zero, fifo };

void plant(Plant kind, const fs::path& at, const fs::path& outside_file) {
  switch (kind) {
    case Plant::link_outside: fs::create_symlink(outside_file, at); break;
    case Plant::dangling_link: fs::create_symlink(outside_file.parent_path() / "created-through-link", at); break;
    case Plant::link_dev_zero: fs::create_symlink("/dev/zero", at); break;
    case Plant::fifo: make_fifo(at); break;
  }
}

TEST(HostileFiles, LinksAndFifosAtEveryFileAreRefusedWithoutHanging) {
  struct Row {
    const char* label;
    Plant kind;
    std::string file;     // name planted in the folder under test
    std::string command;  // run with the folder under test as {dir}
    std::string want;
  };
  const std::string link = "it is a symbolic link", fifo = "not a regular file";
  std::vector<Row> rows;
  for (Plant k : {Plant::link_outside, Plant::dangling_link, Plant::link_dev_zero}) {
    rows.push_back({"config read", k, ".tarnwell.json", "read_tarnwell_config", "Failed to read .tarnwell.json: " + link});
    rows.push_back({"config write", k, ".tarnwell.json", "write_tarnwell_config", "Failed to write .tarnwell.json: " + link});
    // An export is written through a link only to a file the extension
    // rule allows (ExportWriter.WritesThroughALinkToAnAllowedFile): none
    // of these.
    rows.push_back({"export", k, "x.md", "write_text_file", "through a link"});
    // The settings folder is the user's own: its links are followed
    // (SettingsStore.LinkedStoreFilesAreFollowed).
  }
  rows.push_back({"config read", Plant::fifo, ".tarnwell.json", "read_tarnwell_config", "Failed to read .tarnwell.json: " + fifo});
  rows.push_back({"config write", Plant::fifo, ".tarnwell.json", "write_tarnwell_config", "Failed to write .tarnwell.json: " + fifo});
  rows.push_back({"export", Plant::fifo, "x.md", "write_text_file", "Failed to write file: " + fifo});
  rows.push_back({"store read", Plant::fifo, "s.json", "read_settings_file", "Failed to read settings file: " + fifo});
  rows.push_back({"store write", Plant::fifo, "s.json", "write_settings_file", "Failed to write settings file: " + fifo});

  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.label) + " " + r.file + " kind " + std::to_string(static_cast<int>(r.kind)));
    TempDir dir, outside;
    const fs::path secret = outside.path() / "secret.key";
    put(secret, "outside");
    plant(r.kind, dir.path() / r.file, secret);
    std::string want = r.want;
    if (want == "through a link")
      want = "Refusing to write '" + (dir.path() / r.file).string() + "': it is a symbolic link to '" +
             fs::read_symlink(dir.path() / r.file).string() +
             "', which is not a text/export file (md, markdown, txt, text, html, htm)";
    const auto before = names_in(dir.path());
    Result<Json> reply = fail("not run");
    if (r.command == "read_tarnwell_config" || r.command == "write_tarnwell_config") {
      Json a = {{"repoPath", dir.str()}};
      if (r.command == "write_tarnwell_config") a["config"] = {{"ignoreRules", {"x"}}};
      reply = call(r.command, std::move(a));
    } else if (r.command == "write_text_file") {
      reply = call(r.command, {{"path", (dir.path() / r.file).string()}, {"content", "exported"}});
    } else if (r.command == "read_settings_file") {
      auto read = read_settings_file(dir.path(), "s");
      reply = read ? Result<Json>(Json(nullptr)) : Result<Json>(read.err());
    } else {
      auto w = write_settings_file(dir.path(), "s", "{}");
      reply = w ? Result<Json>(Json(nullptr)) : Result<Json>(w.err());
    }
    EXPECT_EQ(error_of(reply), want);
    // Nothing outside changed, nothing was created through the link, and no
    // temporary file stayed behind.
    EXPECT_EQ(slurp(secret), "outside");
    EXPECT_EQ(names_in(outside.path()), std::vector<std::string>{"secret.key"});
    EXPECT_EQ(names_in(dir.path()), before);
  }
}

TEST(HostileFiles, ConfigFileIsBoundedAndNeverQuoted) {
  TempDir dir;
  const fs::path file = dir.path() / ".tarnwell.json";
  struct Row {
    std::string content, want;
  } rows[] = {
      {std::string(1024 * 1024, ' ') + "{}", "Failed to read .tarnwell.json: the file is larger than 1 MiB"},
      {std::string(1024 * 1024 - 2, ' ') + "{}", "ok"},
      {"{\n  \"ignoreRules\": [\"a\"],\n  \"defaultProfile\": SECRET-TOKEN\n}",
       "Failed to parse .tarnwell.json: parse error at line 3, column 21: syntax error while parsing value - "
       "invalid literal"},
      {"{\"ignoreRules\": \"SECRET-TOKEN\"}", "Failed to parse .tarnwell.json: invalid type: string, expected a sequence"},
      {"{\"defaultProfile\": 1e999999}", "Failed to parse .tarnwell.json: a number is out of range"},
      {"{\"junk\":" + nested(100000) + "}", "ok"},  // deep, unknown and never walked
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.want);
    put(file, r.content);
    auto got = call("read_tarnwell_config", {{"repoPath", dir.str()}});
    EXPECT_EQ(got.ok() ? "ok" : got.error(), r.want);
  }
}

TEST(HostileFiles, RewritesKeepModesAndTheStoreStaysPrivate) {
  TempDir dir;
  const fs::path folder = dir.path() / "new" / "tarnwell";
  ASSERT_TRUE(write_settings_file(folder, "s", "{\"a\":1}").ok());
  EXPECT_EQ(mode_of(dir.path() / "new"), 0700u);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "s.json"), 0600u);
  // A planted link at the old fixed temporary name is not followed.
  TempDir outside;
  fs::create_symlink(outside.path() / "landed", folder / "s.json.tmp");
  fs::permissions(folder / "s.json", fs::perms::owner_read);  // 0400, as the user set it
  ASSERT_TRUE(write_settings_file(folder, "s", "{\"a\":2}").ok());
  EXPECT_EQ(slurp(folder / "s.json"), "{\"a\":2}");
  EXPECT_EQ(mode_of(folder / "s.json"), 0400u);
  EXPECT_TRUE(fs::is_empty(outside.path()));
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"s.json", "s.json.tmp"}));

  // An export over an existing file keeps its mode; a new one gets the default.
  const fs::path report = dir.path() / "review.md";
  put(report, "old");
  fs::permissions(report, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(call("write_text_file", {{"path", report.string()}, {"content", "new"}}).ok());
  EXPECT_EQ(slurp(report), "new");
  EXPECT_EQ(mode_of(report), 0600u);
}

// A headless invoker started with its arguments on stdin, and its outcome.
struct Invoker {
  pid_t pid = -1;
  int status = 0;
};

// With `file_size_limit`, the child may write no file beyond that size (a
// write past it would raise SIGXFSZ, whose default is to kill).
Invoker start_invoke(const std::string& name, const std::string& args_json, const fs::path& config_home,
                     std::optional<rlim_t> file_size_limit = std::nullopt) {
  // Everything the child needs is built before fork: after it, only
  // async-signal-safe calls.
  std::vector<std::string> env_strings;
  for (char** e = environ; e && *e; ++e)
    if (!std::string_view(*e).starts_with("XDG_CONFIG_HOME=")) env_strings.emplace_back(*e);
  env_strings.push_back("XDG_CONFIG_HOME=" + config_home.string());
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = test::invoke_path(), command = name, dash = "-";
  char* argv[] = {program.data(), command.data(), dash.data(), nullptr};
  int in[2];
  EXPECT_EQ(::pipe(in), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::close(in[0]);
    ::close(in[1]);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (file_size_limit) {
      struct rlimit size {*file_size_limit, *file_size_limit}, core {0, 0};
      ::setrlimit(RLIMIT_CORE, &core);
      ::setrlimit(RLIMIT_FSIZE, &size);
    }
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  std::size_t done = 0;
  while (done < args_json.size()) {
    ssize_t n = ::write(in[1], args_json.data() + done, args_json.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(in[1]);
  return Invoker{pid};
}

int wait_for(Invoker& inv) {
  while (::waitpid(inv.pid, &inv.status, 0) < 0 && errno == EINTR) {
  }
  return inv.status;
}

// A write that would pass the file-size limit (SIGXFSZ left at its default,
// which kills) is refused before it begins: the process lives on to say so,
// the old file is whole and nothing is left beside it.
TEST(HostileFiles, WritersPastTheFileSizeLimitLiveAndLeaveTheOldFileWhole) {
  TempDir dir;
  const fs::path config_home = dir.path() / "config";
  const fs::path store_dir = config_home / "tarnwell";
  const fs::path report = dir.path() / "x.md";
  ASSERT_TRUE(write_settings_file(store_dir, "s", "old store").ok());
  put(report, "old report");
  const std::string big(8 * 1024 * 1024, 'n');
  struct Row {
    std::string name;
    Json args;
    fs::path folder, target;
    std::string old;
  } rows[] = {
      {"write_text_file", {{"path", report.string()}, {"content", big}}, dir.path(), report, "old report"},
      {"write_settings_file", {{"storeName", "s"}, {"content", big}}, store_dir, store_dir / "s.json", "old store"},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto before = names_in(r.folder);
    Invoker inv = start_invoke(r.name, r.args.dump(), config_home, rlim_t{1} << 20);
    wait_for(inv);
    ASSERT_TRUE(WIFEXITED(inv.status)) << inv.status;
    EXPECT_EQ(WEXITSTATUS(inv.status), 1);
    EXPECT_EQ(slurp(r.target), r.old);
    EXPECT_EQ(names_in(r.folder), before);
  }
}

TEST(HostileFiles, ParallelWritersInSeparateProcessesNeverTear) {
  TempDir dir;
  const fs::path config_home = dir.path() / "config";
  const fs::path store = config_home / "tarnwell" / "s.json";
  std::vector<std::string> contents;
  for (char c : std::string("abcdef")) contents.push_back(std::string(300000, c));
  std::vector<Invoker> writers;
  for (int round = 0; round < 3; ++round)
    for (const auto& c : contents)
      writers.push_back(start_invoke("write_settings_file", Json({{"storeName", "s"}, {"content", c}}).dump(), config_home));
  // Meanwhile a reader only ever sees a whole content.
  int reads = 0, torn = 0;
  std::size_t running = writers.size();
  while (running > 0) {
    auto r = read_settings_file(config_home / "tarnwell", "s");
    if (r.ok()) {
      ++reads;
      if (*r && std::find(contents.begin(), contents.end(), **r) == contents.end()) ++torn;
    }
    for (auto& w : writers) {
      if (w.pid < 0) continue;
      if (::waitpid(w.pid, &w.status, WNOHANG) == w.pid) {
        w.pid = -1;
        --running;
        EXPECT_TRUE(WIFEXITED(w.status) && WEXITSTATUS(w.status) == 0) << w.status;
      }
    }
  }
  EXPECT_GT(reads, 0);
  EXPECT_EQ(torn, 0);
  EXPECT_NE(std::find(contents.begin(), contents.end(), slurp(store)), contents.end());
  EXPECT_EQ(names_in(store.parent_path()), std::vector<std::string>{"s.json"});
}

// --- Working-tree files and desktop launching -------------------------------

TEST(HostileFiles, FifoInTheWorkingTreeDoesNotHang) {
  TestRepo repo = TestRepo::init();
  repo.commit_file("tracked.txt", "one\ntwo\n", "add");
  repo.remove("tracked.txt");
  make_fifo(fs::path(repo.path()) / "tracked.txt");
  make_fifo(fs::path(repo.path()) / "untracked.txt");
  auto tracked = call("get_file_with_changes", {{"path", repo.path()}, {"filePath", "tracked.txt"}, {"staged", false}});
  ASSERT_TRUE(tracked.ok()) << tracked.error();
  EXPECT_EQ((*tracked)["deletions"], 2);  // shown as if the file were gone
  EXPECT_EQ((*tracked)["additions"], 0);
  auto untracked = call("get_file_with_changes", {{"path", repo.path()}, {"filePath", "untracked.txt"}, {"staged", false}});
  ASSERT_TRUE(untracked.ok()) << untracked.error();
  EXPECT_TRUE((*untracked)["lines"].empty());
}

// The processes this one started that still run a program from `dir`.
std::vector<pid_t> live_children_from(const std::string& dir) {
  std::vector<pid_t> found;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    for (pid_t pid; children >> pid;) {
      std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
      if (text.find(dir) != std::string::npos) found.push_back(pid);
    }
  }
  return found;
}

TEST(HostileLaunching, OptionsFilesAndPrograms) {
  TempDir dir;
  // Every program a launcher may start is, for this test, one that stays
  // running: a launch that should have been refused leaves a live child
  // behind, since the launcher has started it before its call returns.
  const fs::path programs = dir.path() / "programs";
  fs::create_directories(programs);
  for (const char* name : {"x-terminal-emulator", "gnome-terminal", "konsole", "xterm", "xdg-open", "gio", "code", "idea"}) {
    put(programs / name, "#!/bin/sh\nsleep 600\n");
    fs::permissions(programs / name, fs::perms::owner_all);
  }
  test::ScopedPathPrefix on_path(programs.string());
  // An executable whose running would show: what an opener must never get.
  const fs::path evil = dir.path() / "evil.sh";
  put(evil, "#!/bin/sh\ntouch " + (dir.path() / "ran").string() + "\n");
  fs::permissions(evil, fs::perms::owner_all);
  const fs::path not_executable = dir.path() / "editor";
  put(not_executable, "#!/bin/sh\n");
  fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);
  const std::string dash = "Paths starting with '-' are not allowed";
  struct Row {
    std::string name;
    Json args;
    std::string want;
  } rows[] = {
      {"open_in_editor", {{"editor", "code"}, {"path", "--install-extension=evil"}}, dash},
      {"open_in_editor", {{"editor", "idea"}, {"path", "-Dfoo=bar"}, {"line", 3}}, dash},
      {"open_in_editor", {{"editor", "/usr/bin/true"}, {"path", "-x"}}, dash},
      {"open_terminal", {{"path", "-e"}}, dash},
      {"show_in_file_explorer", {{"path", "--help"}}, dash},
      {"show_in_file_explorer", {{"path", (evil / "x").string()}},
       "Failed to open Finder: '" + evil.string() + "' is not a folder"},
      {"open_in_editor", {{"editor", not_executable.string()}, {"path", (dir.path() / "a.txt").string()}},
       "Failed to open editor '" + not_executable.string() + "': Permission denied (os error 13)"},
      {"open_in_editor", {{"editor", dir.str()}, {"path", (dir.path() / "a.txt").string()}},
       "Failed to open editor '" + dir.str() + "': Permission denied (os error 13)"},
      {"open_in_editor", {{"editor", (dir.path() / "none").string()}, {"path", (dir.path() / "a.txt").string()}},
       "Failed to open editor '" + (dir.path() / "none").string() + "': No such file or directory (os error 2)"},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.args.dump());
    EXPECT_EQ(error_of(call(r.name, std::move(r.args))), r.want);
  }
  // Nothing was started: no launcher program runs, and the executable did
  // not run (a launch would have left its program running first).
  const auto started = live_children_from(programs.string());
  EXPECT_TRUE(started.empty()) << started.size() << " launched";
  for (pid_t pid : started) ::kill(-pid, SIGKILL);
  EXPECT_FALSE(fs::exists(dir.path() / "ran"));
}

}  // namespace
}  // namespace tw
