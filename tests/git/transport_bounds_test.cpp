// Dead connections end at the transport: what every git run is given, that
// the user's own configuration wins, that a dead peer ends the run with a
// line naming it, and that slow work (long hooks) is never stopped.
#include "git/transport_bounds.hpp"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "git/runner.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "support/git_http_server.hpp"
#include "support/silent_server.hpp"
#include "support/temp_repo.hpp"
#include "support/test_env.hpp"

namespace tw {
namespace {
using test::GitHttpServer;
using test::invoke;
using test::ScopedEnv;
using test::SilentServer;
using test::TempDir;
using test::TestRepo;
namespace fs = std::filesystem;

std::string config_value(const TestRepo& repo, const std::string& key) {
  auto r = run_git(repo.path(), {"config", "--get", key});
  return r ? std::string(trim(*r)) : "(unset)";
}

TEST(TransportBounds, FillInOnlyWhatTheUserDidNotConfigure) {
  TempDir dir;
  const std::string system_file = dir.str() + "/system.gitconfig";
  std::ofstream(system_file) << "[lfs]\n\tactivitytimeout = 77\n[filter \"lfs\"]\n\trequired = true\n";
  const std::string ssh = "ssh -o ConnectTimeout=120 -o ServerAliveInterval=15 -o ServerAliveCountMax=8";

  struct Row {
    const char* what;
    std::function<void(const TestRepo&)> configure;
    // Environment for the row: GIT_CONFIG_NOSYSTEM, GIT_CONFIG_SYSTEM, GIT_SSH.
    std::optional<std::string> no_system = "1", system, git_ssh;
    std::vector<std::pair<std::string, std::string>> expect;
  };
  const Row rows[] = {
      {"nothing configured: every bound", nullptr, "1", std::nullopt, std::nullopt,
       {{"http.lowspeedlimit", "1"},
        {"http.lowspeedtime", "120"},
        {"lfs.activitytimeout", "30"},
        {"lfs.transfer.maxretries", "1"},
        {"core.sshcommand", ssh}}},
      {"the repository's own values win",
       [](const TestRepo& r) {
         r.git({"config", "http.lowSpeedTime", "999"});
         r.git({"config", "lfs.transfer.maxretries", "5"});
         r.git({"config", "core.sshCommand", "my-ssh"});
       },
       "1", std::nullopt, std::nullopt,
       {{"http.lowspeedtime", "999"}, {"lfs.transfer.maxretries", "5"}, {"core.sshcommand", "my-ssh"},
        {"http.lowspeedlimit", "1"}}},
      {"git's system file is still read, and wins", nullptr, std::nullopt, system_file, std::nullopt,
       {{"lfs.activitytimeout", "77"}, {"filter.lfs.required", "true"}, {"http.lowspeedtime", "120"}}},
      {"GIT_SSH names the user's ssh: no ssh command is given", nullptr, "1", std::nullopt, "/usr/bin/ssh",
       {{"core.sshcommand", "(unset)"}, {"http.lowspeedtime", "120"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScopedEnv no_system("GIT_CONFIG_NOSYSTEM", row.no_system);
    ScopedEnv system("GIT_CONFIG_SYSTEM", row.system);
    ScopedEnv git_ssh("GIT_SSH", row.git_ssh);
    TestRepo repo = TestRepo::init();
    if (row.configure) row.configure(repo);
    for (const auto& [key, value] : row.expect) EXPECT_EQ(config_value(repo, key), value) << key;
  }
}

// What git itself says, asked here directly.
std::string asked_system_file() {
  ProcessRequest req;
  req.argv = {"git", "config", "--system", "--edit"};
  req.cwd = "/";
  req.env_set = {{"GIT_EDITOR", "echo"}};
  auto run = run_process(req);
  EXPECT_TRUE(run && run->success());
  return run ? std::string(trim(run->out)) : std::string();
}

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(TransportBounds, GitsSystemFileIsKeptForTheGitThatNamedIt) {
  TempDir dir;
  const std::string asked = asked_system_file();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(git_system_file(dir.str()), asked);
  const fs::path saved = dir.path() / "system-file";
  const std::string text = file_text(saved);
  const std::string identity = text.substr(0, text.find('\n'));
  EXPECT_EQ(text, identity + "\n" + asked + "\n");
  EXPECT_EQ(fs::status(saved).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // The kept answer is used as it is (an answer git would not give shows
  // that git was not asked).
  std::ofstream(saved, std::ios::trunc) << identity << "\n/kept/answer\n";
  EXPECT_EQ(git_system_file(dir.str()), "/kept/answer");

  // Another git, or a file that is not one answer: git is asked again and
  // its answer kept.
  TempDir bin;
  fs::create_symlink(*find_program("git"), bin.path() / "git");
  struct Row {
    const char* what;
    std::string saved;
    std::optional<std::string> path_first;
  };
  const Row rows[] = {
      {"git was replaced", "git 1 2 3 4.5 6.7 " + *find_program("git") + "\n/kept/answer\n", std::nullopt},
      {"another git comes first on the PATH", identity + "\n/kept/answer\n", bin.str()},
      {"no path", identity + "\n\n", std::nullopt},
      {"cut short", identity + "\n/kept/ans", std::nullopt},
      {"two lines of answer", identity + "\n/kept\n/answer\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  const char* path_env = ::getenv("PATH");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScopedEnv path("PATH", row.path_first ? *row.path_first + ":" + (path_env ? path_env : "") : path_env);
    std::ofstream(saved, std::ios::trunc) << row.saved;
    EXPECT_EQ(git_system_file(dir.str()), asked);
    EXPECT_EQ(git_system_file(dir.str()), asked);
    EXPECT_NE(file_text(saved), row.saved);
  }
}

TEST(TransportBounds, DeadTransportLineNamesThePeer) {
  struct Row {
    const char* git_error;
    const char* line;
  };
  const Row rows[] = {
      {"fatal: unable to access 'http://127.0.0.1:5/r.git/': Operation too slow. Less than 1 bytes/sec transferred "
       "the last 120 seconds",
       "The remote http://127.0.0.1:5/r.git/ is not answering."},
      {"error: RPC failed; curl 28 Operation too slow. Less than 1 bytes/sec transferred the last 120 seconds",
       "The remote is not answering."},
      {"Timeout, server git.example.com not responding.\nfatal: Could not read from remote repository.",
       "The ssh server git.example.com is not answering."},
      {"Connection timed out during banner exchange\nConnection to 127.0.0.1 port 2222 timed out\nfatal: Could not "
       "read from remote repository.",
       "The ssh server 127.0.0.1 is not answering."},
      {"batch response: Post \"https://me:tok@lfs.example.com/r.git/info/lfs/objects/batch\": read tcp "
       "1.2.3.4:5->6.7.8.9:443: i/o timeout",
       "The Git LFS server https://lfs.example.com/r.git/info/lfs is not answering."},
      {"Error downloading object: Get \"https://bucket.example.com/obj/abc?sig=SECRET\": read tcp 1.2.3.4:5->6.7.8.9:443: "
       "i/o timeout",
       "The Git LFS server https://bucket.example.com is not answering."},
      {"fatal: unable to access 'http://127.0.0.1:9/x.git/': Failed to connect to 127.0.0.1 port 9: Connection refused",
       ""},
      {"CONFLICT (content): Merge conflict in a.txt", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.git_error);
    EXPECT_EQ(dead_transport_line(row.git_error), row.line);
  }
}

// A remote with one commit to push, and a silent server.
struct PushScene {
  TestRepo bare = TestRepo::init_bare();
  TestRepo repo = TestRepo::clone(bare);
  SilentServer silent;
  PushScene() { repo.commit_file("a.txt", "a\n", "a"); }
};

void hook(const std::string& hooks_dir, const std::string& name, const std::string& body) {
  fs::create_directories(hooks_dir);
  const std::string path = hooks_dir + "/" + name;
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(path, fs::perms::owner_all);
}

// With every bound at one second, work that stays silent for longer runs
// to its end, and a peer that accepts and never answers ends the run with
// a line naming it.
TEST(TransportBounds, SlowWorkEndsWellAndDeadPeersEndNamed) {
  test::ShortTransportBounds bounds;
  struct Row {
    const char* what;
    std::function<void(PushScene&)> prepare;
    std::function<Result<Json>(PushScene&)> call;
    std::function<std::string(PushScene&)> expect;  // "ok", or a text the error must hold
  };
  auto push = [](PushScene& s) { return invoke("git_push", {{"path", s.repo.path()}, {"remote", "origin"}, {"branch", "main"}}); };
  const Row rows[] = {
      {"a pre-push hook that works silently for seconds",
       [](PushScene& s) { hook(s.repo.path() + "/.git/hooks", "pre-push", "sleep 3"); }, push,
       [](PushScene&) { return "ok"; }},
      {"a remote's pre-receive hook that works silently for seconds",
       [](PushScene& s) { hook(s.bare.path() + "/hooks", "pre-receive", "sleep 3"); }, push,
       [](PushScene&) { return "ok"; }},
      {"an ssh remote that accepts and never answers",
       [](PushScene& s) {
         s.repo.git({"remote", "add", "silent", "ssh://git@127.0.0.1:" + std::to_string(s.silent.port()) + "/r.git"});
       },
       [](PushScene& s) { return invoke("git_fetch", {{"path", s.repo.path()}, {"remote", "silent"}}); },
       [](PushScene&) { return "The ssh server 127.0.0.1 is not answering."; }},
      {"an http remote with a password that accepts and never answers",
       [](PushScene& s) { s.repo.git({"remote", "add", "silent", s.silent.url("/r.git").insert(7, "me:s3cret@")}); },
       [](PushScene& s) { return invoke("git_fetch", {{"path", s.repo.path()}, {"remote", "silent"}}); },
       [](PushScene& s) { return "The remote " + s.silent.url("/r.git/") + " is not answering."; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PushScene s;
    row.prepare(s);
    auto r = row.call(s);
    const std::string expect = row.expect(s);
    if (expect == "ok") {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(s.bare.git({"rev-parse", "main"}), s.repo.git({"rev-parse", "main"}));
    } else {
      ASSERT_FALSE(r.ok()) << r->dump();
      EXPECT_NE(r.error().find(expect), std::string::npos) << r.error();
      EXPECT_EQ(r.error().find("s3cret"), std::string::npos) << r.error();
    }
  }
}

// A push over HTTP: git http-backend behind a loopback server, its
// repository the scene's bare one, and every http bound at twelve seconds
// (well above receive-pack's keep-alive interval of five, the default, so
// a busy machine that is late with one keep-alive does not fail the row).
struct HttpPushScene : PushScene {
  static constexpr int kBound = 12;
  struct Bounds {
    TransportBounds before = transport_bounds();
    Bounds() {
      TransportBounds b = before;
      b.http_low_speed_time = std::chrono::seconds(kBound);
      set_transport_bounds(b);
    }
    ~Bounds() { set_transport_bounds(before); }
  } bounds;
  GitHttpServer server{fs::path(bare.path()).parent_path().string()};

  HttpPushScene() { repo.git({"remote", "set-url", "origin", url()}); }
  std::string url() const { return server.url("/" + fs::path(bare.path()).filename().string()); }
  // A hook that works silently for `seconds`.
  static void sleeping_hook(const std::string& hooks_dir, const std::string& name, int seconds) {
    hook(hooks_dir, name, "sleep " + std::to_string(seconds));
  }
  Result<Json> push() const {
    return invoke("git_push", {{"path", repo.path()}, {"remote", "origin"}, {"branch", "main"}});
  }
};

// A remote whose hook works for twice the bound while its receive-pack
// sends keep-alives (which curl's speed check reads as 0 bytes a second),
// and a local hook past the bound between two requests, run to their end.
TEST(TransportBounds, HttpPushesRunToTheirEndWhileTheRemoteLives) {
  const std::pair<const char*, std::function<void(HttpPushScene&)>> rows[] = {
      {"a remote's pre-receive hook, keep-alives flowing",
       [](HttpPushScene& s) {
         s.bare.git({"config", "receive.keepAlive", "5"});
         HttpPushScene::sleeping_hook(s.bare.path() + "/hooks", "pre-receive", 2 * HttpPushScene::kBound);
       }},
      {"a pre-push hook between the requests",
       [](HttpPushScene& s) {
         HttpPushScene::sleeping_hook(s.repo.path() + "/.git/hooks", "pre-push", HttpPushScene::kBound + 2);
       }},
  };
  for (const auto& [what, prepare] : rows) {
    SCOPED_TRACE(what);
    HttpPushScene s;
    prepare(s);
    auto r = s.push();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(s.bare.git({"rev-parse", "main"}), s.repo.git({"rev-parse", "main"}));
    EXPECT_EQ(s.repo.git({"rev-parse", "origin/main"}), s.repo.git({"rev-parse", "main"}));
  }
}

// A remote that falls silent while its hook works (no keep-alives), or
// never answers at all, ends the push with a line naming it; a speed check
// the user configured still applies.
TEST(TransportBounds, HttpPushesEndNamingTheRemoteWhenItFallsSilent) {
  const std::pair<const char*, std::function<std::string(HttpPushScene&)>> rows[] = {
      {"a remote whose hook works past the bound sending nothing",
       [](HttpPushScene& s) {
         s.bare.git({"config", "receive.keepAlive", "0"});
         HttpPushScene::sleeping_hook(s.bare.path() + "/hooks", "pre-receive", 2 * HttpPushScene::kBound);
         return "The remote " + s.url() + "/ is not answering.";
       }},
      {"a remote that accepts and never answers",
       [](HttpPushScene& s) {
         s.repo.git({"remote", "set-url", "origin", s.silent.url("/r.git")});
         return "The remote " + s.silent.url("/r.git/") + " is not answering.";
       }},
      {"the user's own speed check, well inside the bound",
       [](HttpPushScene& s) {
         s.repo.git({"config", "http.lowSpeedLimit", "1"});
         s.repo.git({"config", "http.lowSpeedTime", "2"});
         s.bare.git({"config", "receive.keepAlive", "0"});
         HttpPushScene::sleeping_hook(s.bare.path() + "/hooks", "pre-receive", HttpPushScene::kBound + 2);
         return std::string("Operation too slow");
       }},
  };
  for (const auto& [what, prepare] : rows) {
    SCOPED_TRACE(what);
    HttpPushScene s;
    const std::string expect = prepare(s);
    auto r = s.push();
    ASSERT_FALSE(r.ok()) << r->dump();
    EXPECT_NE(r.error().find(expect), std::string::npos) << r.error();
    EXPECT_EQ(r.error().find("took too long"), std::string::npos) << r.error();
  }
}

// A stranger's repository whose committed .lfsconfig names an LFS server
// that accepts and never answers, with a branch holding an LFS file whose
// content is not here. Every local command that writes that file through
// the smudge filter ends, names the server, and leaves no index lock.
struct LfsScene {
  SilentServer silent;
  TestRepo repo = TestRepo::init();
  std::string art;  // the commit that adds the LFS file

  LfsScene() {
    repo.git({"lfs", "install", "--local"});
    repo.git({"lfs", "track", "*.bin"});
    repo.write(".lfsconfig", "[lfs]\n\turl = " + server() + "\n");
    repo.commit_all("lfs");
    repo.git({"checkout", "-q", "-b", "art"});
    art = repo.commit_file("x.bin", "large content\n", "art");
    repo.git({"checkout", "-q", "main"});
  }
  std::string server() const { return silent.url("/r.git/info/lfs"); }
  void drop_lfs_content() const { fs::remove_all(repo.path() + "/.git/lfs/objects"); }
  Json args(Json extra = Json::object()) const {
    Json a = {{"path", repo.path()}};
    a.update(extra);
    return a;
  }
};

struct LfsRow {
  const char* command;
  std::function<void(LfsScene&)> prepare;  // nullptr: on main, the content gone
  std::function<Json(LfsScene&)> args;
};

void expect_each_ends_naming_the_server(const std::vector<LfsRow>& rows) {
  test::ShortTransportBounds bounds;
  for (const LfsRow& row : rows) {
    SCOPED_TRACE(row.command);
    LfsScene s;
    if (row.prepare)
      row.prepare(s);
    else
      s.drop_lfs_content();
    auto r = invoke(row.command, row.args(s));
    ASSERT_FALSE(r.ok()) << r->dump();
    EXPECT_NE(r.error().find("The Git LFS server " + s.server() + " is not answering."), std::string::npos)
        << r.error();
    EXPECT_FALSE(fs::exists(s.repo.path() + "/.git/index.lock"));
    // git works in the repository again.
    EXPECT_NO_THROW(s.repo.git({"status", "--porcelain"}));
    EXPECT_GT(s.silent.connections(), 0);
  }
}

// Two tables, so that each stays well inside a test's time on a busy machine.
TEST(TransportBounds, CheckoutsEndWhenTheLfsServerNeverAnswers) {
  expect_each_ends_naming_the_server({
      {"checkout_branch", nullptr, [](LfsScene& s) { return s.args({{"branchName", "art"}}); }},
      {"checkout_commit", nullptr, [](LfsScene& s) { return s.args({{"commitHash", s.art}}); }},
      {"merge_branch", nullptr, [](LfsScene& s) { return s.args({{"branchName", "art"}}); }},
      {"reset_to_commit", nullptr, [](LfsScene& s) { return s.args({{"commitHash", s.art}, {"mode", "hard"}}); }},
  });
}

TEST(TransportBounds, PicksRebasesAndDiscardsEndWhenTheLfsServerNeverAnswers) {
  // On the branch holding the file, changed, with its content gone.
  auto changed_file = [](LfsScene& s) {
    s.repo.git({"checkout", "-q", "art"});
    s.drop_lfs_content();
    s.repo.write("x.bin", "changed\n");
  };
  expect_each_ends_naming_the_server({
      {"cherry_pick", nullptr, [](LfsScene& s) { return s.args({{"commitHash", s.art}}); }},
      {"rebase_branch",
       [](LfsScene& s) {
         s.repo.git({"checkout", "-q", "-b", "work"});
         s.repo.commit_file("w.txt", "w\n", "work");
         s.drop_lfs_content();
       },
       [](LfsScene& s) { return s.args({{"ontoBranch", "art"}}); }},
      {"discard_file_changes", changed_file, [](LfsScene& s) { return s.args({{"filePath", "x.bin"}}); }},
      {"discard_all_changes", changed_file, [](LfsScene& s) { return s.args(); }},
  });
}

// A branch that brings Git LFS in (its attributes, a .lfsconfig naming a
// server that never answers, an LFS file whose content is not here): the
// checkout ends naming the server and leaves the two small files it had
// written. The next checkout gets past them while they hold exactly the
// incoming bytes, and never past a file that differs in one byte.
TEST(TransportBounds, ARepeatedCheckoutGetsPastWhatItsStoppedRunLeft) {
  test::ShortTransportBounds bounds;
  SilentServer silent;
  TestRepo repo = TestRepo::init();
  repo.commit_file("a.txt", "a\n", "plain");
  repo.git({"lfs", "install", "--local"});
  repo.git({"checkout", "-q", "-b", "art"});
  repo.git({"lfs", "track", "*.bin"});
  const std::string lfsconfig = "[lfs]\n\turl = " + silent.url("/r.git/info/lfs") + "\n";
  repo.write(".lfsconfig", lfsconfig);
  repo.write("x.bin", "large content\n");
  repo.commit_all("art");
  const std::string attributes = repo.read(".gitattributes");
  repo.git({"checkout", "-q", "main"});
  const std::string objects = repo.path() + "/.git/lfs/objects";
  TempDir kept;
  fs::copy(objects, kept.str() + "/objects", fs::copy_options::recursive);
  fs::remove_all(objects);

  const Json args = {{"path", repo.path()}, {"branchName", "art"}};
  auto stopped = invoke("checkout_branch", args);
  ASSERT_FALSE(stopped.ok());
  EXPECT_NE(stopped.error().find("is not answering."), std::string::npos) << stopped.error();
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "?? .gitattributes\n?? .lfsconfig\n");

  // The content is here again; a leftover that differs keeps git's refusal.
  fs::copy(kept.str() + "/objects", objects, fs::copy_options::recursive);
  repo.write(".lfsconfig", lfsconfig + "\n");
  auto refused = invoke("checkout_branch", args);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("untracked working tree files would be overwritten by checkout"), std::string::npos)
      << refused.error();
  EXPECT_EQ(repo.read(".lfsconfig"), lfsconfig + "\n");
  EXPECT_EQ(repo.read(".gitattributes"), attributes);
  EXPECT_EQ(repo.git({"branch", "--show-current"}), "main\n");

  repo.write(".lfsconfig", lfsconfig);
  auto done = invoke("checkout_branch", args);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(repo.git({"branch", "--show-current"}), "art\n");
  EXPECT_EQ(repo.read("x.bin"), "large content\n");
  EXPECT_EQ(repo.git({"status", "--porcelain", "--ignored"}), "");
}

}  // namespace
}  // namespace tw
