#include "commands/git/sync.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>

#include "git/url_passwords.hpp"
#include "support/http_stub.hpp"
#include "support/temp_repo.hpp"
#include "support/test_env.hpp"

namespace tw {
namespace {
using test::invoke;
using test::TestRepo;

std::string git_line(const TestRepo& repo, const std::vector<std::string>& args) {
  std::string s = repo.git(args);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// A bare remote holding main, and a clone of it.
struct SyncRemote {
  TestRepo bare = TestRepo::init_bare();
  TestRepo clone = seed();
  TestRepo seed() {
    TestRepo s = TestRepo::clone(bare);
    s.commit_file("a.txt", "base\n", "base");
    s.git({"push", "-q", "origin", "main"});
    return TestRepo::clone(bare);
  }
  // Another clone that moves the remote's main on by one commit.
  std::string advance(const std::string& file, const std::string& content) {
    TestRepo other = TestRepo::clone(bare);
    std::string hash = other.commit_file(file, content, "remote change");
    other.git({"push", "-q", "origin", "main"});
    return hash;
  }
  std::string remote_ref(const std::string& ref) { return git_line(bare, {"rev-parse", "-q", "--verify", ref}); }
};

TEST(GitFetch, DefaultsToOriginOrFetchesTheNamedRemote) {
  SyncRemote r;
  TestRepo& repo = r.clone;
  repo.git({"remote", "add", "backup", r.bare.url()});
  std::string remote_head = r.advance("b.txt", "b\n");

  auto fetched = invoke("git_fetch", {{"path", repo.path()}});
  ASSERT_TRUE(fetched.ok()) << fetched.error();
  EXPECT_TRUE(fetched->is_null());
  EXPECT_EQ(git_line(repo, {"rev-parse", "origin/main"}), remote_head);

  auto named = invoke("git_fetch", {{"path", repo.path()}, {"remote", "backup"}, {"ignored", 1}});
  ASSERT_TRUE(named.ok()) << named.error();
  EXPECT_EQ(git_line(repo, {"rev-parse", "backup/main"}), remote_head);

  auto missing = invoke("git_fetch", {{"path", repo.path()}, {"remote", "nowhere"}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().find("CONFLICT"), std::string::npos);
  EXPECT_NE(missing.error().find("'nowhere' does not appear to be a git repository"), std::string::npos)
      << missing.error();
}

TEST(GitPull, FastForwardsAndStopsMarkedOnConflicts) {
  SyncRemote r;
  TestRepo& repo = r.clone;
  std::string remote_head = r.advance("b.txt", "b\n");

  // A branch without a remote is a plain pull: the branch is not even read.
  auto plain = invoke("git_pull", {{"path", repo.path()}, {"branch", "-x"}});
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_TRUE(plain->is_null());
  EXPECT_EQ(repo.head(), remote_head);

  r.advance("a.txt", "from remote\n");
  repo.commit_file("a.txt", "from here\n", "local change");
  auto stopped = invoke("git_pull", {{"path", repo.path()}, {"remote", "origin"}, {"branch", "main"}});
  ASSERT_FALSE(stopped.ok());
  // git's conflict lines, not the fetch report that precedes them.
  EXPECT_EQ(stopped.error(), "CONFLICT: CONFLICT (content): Merge conflict in a.txt\n"
                             "Automatic merge failed; fix conflicts and then commit the result.");
  auto state = invoke("get_repo_state", {{"path", repo.path()}});
  ASSERT_TRUE(state.ok()) << state.error();
  EXPECT_TRUE((*state)["merge_in_progress"].get<bool>());
}

// Every file of the clone's working tree (not .git) and its bytes; the
// files moved aside by the pull's retry are listed under "<aside>".
std::map<std::string, std::string> tree_files(const TestRepo& repo) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(repo.path())) {
    const std::string rel = std::filesystem::relative(e.path(), repo.path()).string();
    if (rel == ".git" || rel.starts_with(".git/") || !e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    files[rel.find(".tarnwell-aside-") != std::string::npos ? "<aside>" : rel] = bytes;
  }
  return files;
}

// git refuses a pull over untracked files in the way. The retry past them
// takes a file away only when its bytes are exactly what git writes there;
// in every row the user's bytes are whole afterwards.
TEST(GitPull, RetriesPastUntrackedFilesOnlyWhenGitWritesTheSameBytes) {
  struct Row {
    const char* what;
    std::map<std::string, std::string> upstream;  // the commit the pull brings
    std::function<void(TestRepo&)> prepare;        // the clone, before the pull
    std::string error;                             // a text of the refusal; empty: pulled
    std::map<std::string, std::string> after;      // the clone's tree afterwards
    std::string status;                            // its porcelain status afterwards
  };
  const std::string lossy = "cell\nOUT: precious results\n";
  const Row rows[] = {
      {"a lossy clean filter maps the user's bytes to the incoming blob",
       {{".gitattributes", "*.ipynb filter=strip\n"}, {"nb.ipynb", "cell\n"}},
       [&](TestRepo& c) {
         c.git({"config", "filter.strip.clean", "grep -v '^OUT:'"});
         c.git({"config", "filter.strip.smudge", "cat"});
         c.write(".gitattributes", "*.ipynb filter=strip\n");
         c.write("nb.ipynb", lossy);
       },
       "untracked working tree files would be overwritten by merge",
       {{"a.txt", "base\n"}, {".gitattributes", "*.ipynb filter=strip\n"}, {"nb.ipynb", lossy}},
       "?? .gitattributes\n?? nb.ipynb\n"},
      {"core.autocrlf=input would write LF where the user has CRLF",
       {{"x.txt", "a\nb\n"}},
       [](TestRepo& c) {
         c.git({"config", "core.autocrlf", "input"});
         c.write("x.txt", "a\r\nb\r\n");
       },
       "untracked working tree files would be overwritten by merge",
       {{"a.txt", "base\n"}, {"x.txt", "a\r\nb\r\n"}},
       "?? x.txt\n"},
      {"an edit that lands while the file is checked is kept beside the user's bytes",
       {{".gitattributes", "e.txt filter=touch\n"}, {"e.txt", "e\n"}},
       [](TestRepo& c) {
         // The check runs the smudge filter, which saves an edit under the
         // file's name as an editor would.
         c.git({"config", "filter.touch.smudge", "cat; printf edited > e.txt"});
         c.git({"config", "filter.touch.clean", "cat"});
         c.write(".gitattributes", "e.txt filter=touch\n");
         c.write("e.txt", "e\n");
       },
       "is kept as '.e.txt.tarnwell-aside-",
       {{"a.txt", "base\n"}, {".gitattributes", "e.txt filter=touch\n"}, {"e.txt", "edited"}, {"<aside>", "e\n"}},
       ""},
      {"the local-changes list is never acted on, nor anything beside it",
       {{"a.txt", "upstream\n"}, {"q.txt", "same\n"}},
       [](TestRepo& c) {
         c.write("a.txt", "staged\n");
         c.git({"add", "a.txt"});
         c.write("a.txt", "staged and more\n");
         c.write("q.txt", "same\n");
       },
       "Your local changes to the following files would be overwritten by merge",
       {{"a.txt", "staged and more\n"}, {"q.txt", "same\n"}},
       "MM a.txt\n?? q.txt\n"},
      {"files holding exactly the incoming bytes are taken away and written again",
       {{"q.txt", "same\n"}, {"sub/r.txt", "deep\n"}},
       [](TestRepo& c) {
         c.write("q.txt", "same\n");
         c.write("sub/r.txt", "deep\n");
       },
       "",
       {{"a.txt", "base\n"}, {"q.txt", "same\n"}, {"sub/r.txt", "deep\n"}},
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SyncRemote r;
    TestRepo& repo = r.clone;
    const std::string before = repo.head();
    {
      TestRepo other = TestRepo::clone(r.bare);
      for (const auto& [file, bytes] : row.upstream) other.write(file, bytes);
      other.commit_all("upstream");
      other.git({"push", "-q", "origin", "main"});
    }
    row.prepare(repo);
    auto pulled = invoke("git_pull", {{"path", repo.path()}});
    if (row.error.empty()) {
      ASSERT_TRUE(pulled.ok()) << pulled.error();
      EXPECT_EQ(repo.head(), r.remote_ref("main"));
    } else {
      ASSERT_FALSE(pulled.ok());
      EXPECT_NE(pulled.error().find(row.error), std::string::npos) << pulled.error();
      EXPECT_EQ(repo.head(), before);
    }
    EXPECT_EQ(tree_files(repo), row.after);
    if (!row.status.empty() || row.error.empty()) {
      EXPECT_EQ(repo.git({"-c", "core.autocrlf=false", "status", "--porcelain"}), row.status);
    }
  }
}

// A pull whose autostash does not go back cleanly: git exits 0 with the
// user's change in a stash entry and conflict markers in the file.
TEST(GitPull, AnAutostashThatConflictsIsReported) {
  const std::vector<std::vector<std::string>> settings[] = {
      {{"pull.rebase", "true"}, {"rebase.autoStash", "true"}},
      {{"pull.rebase", "false"}, {"merge.autoStash", "true"}},
  };
  for (const auto& config : settings) {
    SCOPED_TRACE(config.back()[0]);
    SyncRemote r;
    TestRepo& repo = r.clone;
    for (const auto& kv : config) repo.git({"config", kv[0], kv[1]});
    const std::string upstream = r.advance("a.txt", "theirs\n");
    repo.write("a.txt", "mine\n");
    auto pulled = invoke("git_pull", {{"path", repo.path()}});
    ASSERT_FALSE(pulled.ok());
    EXPECT_EQ(pulled.error().rfind("The pull itself was done", 0), 0u) << pulled.error();
    EXPECT_NE(pulled.error().find("stash@{0}"), std::string::npos) << pulled.error();
    EXPECT_EQ(pulled.error().find("CONFLICT"), std::string::npos) << pulled.error();
    EXPECT_EQ(repo.head(), upstream);
    EXPECT_EQ(repo.git({"show", "stash@{0}:a.txt"}), "mine\n");
  }
}

// What a pull that was stopped mid-retry left aside: the file under its
// aside name and its record (path, aside name, incoming blob) in the git
// folder, locked by no one. The next pull puts it back or names it.
TEST(GitPull, FilesAStoppedPullSetAsideAreFoundAgain) {
  struct Row {
    const char* what;
    std::optional<std::string> at_name;  // what the name holds; nullopt: nothing
    bool held;                           // the record is locked by a live run
    std::map<std::string, std::string> after;
    std::string named;  // a text of the reply; empty: the pull succeeds
  };
  const Row rows[] = {
      {"the name is free: the file goes back", std::nullopt, false, {{"a.txt", "base\n"}, {"q.txt", "mine\n"}},
       "untracked working tree files would be overwritten by merge"},
      {"the name holds git's bytes: the user's go back over them", "same\n", false,
       {{"a.txt", "base\n"}, {"q.txt", "mine\n"}}, "untracked working tree files would be overwritten by merge"},
      {"the name holds the same bytes: the copy goes", "mine\n", false, {{"a.txt", "base\n"}, {"q.txt", "mine\n"}},
       "untracked working tree files would be overwritten by merge"},
      {"the name holds other bytes: both stay, and the reply names the copy", "edited\n", false,
       {{"a.txt", "base\n"}, {"q.txt", "edited\n"}, {"<aside>", "mine\n"}}, "is kept as '.q.txt.tarnwell-aside-"},
      {"a record a live run holds is left to it", std::nullopt, true, {{"a.txt", "base\n"}, {"<aside>", "mine\n"}},
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SyncRemote r;
    TestRepo& repo = r.clone;
    {
      TestRepo other = TestRepo::clone(r.bare);
      other.commit_file("q.txt", "same\n", "upstream");
      other.git({"push", "-q", "origin", "main"});
    }
    repo.git({"fetch", "-q"});
    const std::string oid = git_line(repo, {"rev-parse", "origin/main:q.txt"});
    const std::string aside = ".q.txt.tarnwell-aside-0123456789ab";
    repo.write(aside, "mine\n");
    if (row.at_name) repo.write("q.txt", *row.at_name);
    const std::string records = repo.path() + "/.git/tarnwell-aside";
    std::filesystem::create_directory(records);
    repo.write(".git/tarnwell-aside/0123456789ab", std::string("q.txt\0", 6) + aside + '\0' + oid + '\0');
    int held = -1;
    if (row.held) {
      held = ::open((records + "/0123456789ab").c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_EQ(::flock(held, LOCK_EX), 0);
    }

    auto pulled = invoke("git_pull", {{"path", repo.path()}});
    if (held >= 0) ::close(held);
    if (row.named.empty()) {
      ASSERT_TRUE(pulled.ok()) << pulled.error();
    } else {
      ASSERT_FALSE(pulled.ok());
      EXPECT_NE(pulled.error().find(row.named), std::string::npos) << pulled.error();
    }
    // A pulled q.txt holds the incoming bytes; one that stayed the user's.
    auto files = tree_files(repo);
    if (row.named.empty()) EXPECT_EQ(files.at("q.txt"), "same\n");
    files.erase(row.named.empty() ? "q.txt" : "");
    EXPECT_EQ(files, row.after);
    EXPECT_EQ(std::filesystem::exists(records + "/0123456789ab"), row.held);
  }
}

TEST(SyncCommands, RefuseRemotesAndRefspecLikeBranchesBeforeGit) {
  SyncRemote r;
  TestRepo& repo = r.clone;
  std::string local = repo.commit_file("a.txt", "local\n", "local");
  struct Row {
    std::string command;
    Json args;
    std::string error;
  };
  const Row rows[] = {
      {"git_fetch", {{"remote", ""}}, "Invalid revision ''"},
      {"git_fetch", {{"remote", "--upload-pack=x"}}, "Invalid revision '--upload-pack=x'"},
      {"git_pull", {{"remote", "origin"}, {"branch", "-x"}}, "Invalid revision '-x'"},
      {"git_pull", {{"remote", "-x"}, {"branch", "-y"}}, "Invalid revision '-x'"},
      {"git_pull", {{"remote", "origin"}, {"branch", "main:main"}}, "Invalid revision 'main:main'"},
      {"git_push", {{"remote", "origin"}, {"branch", "+main"}}, "Invalid revision '+main'"},
      {"git_push", {{"remote", "origin"}, {"branch", ":main"}}, "Invalid revision ':main'"},
      {"git_push", {{"remote", "origin"}, {"branch", "main\n"}}, "Invalid revision 'main\\n'"},
      {"git_push", {{"remote", ""}, {"branch", "main"}}, "Invalid revision ''"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command + " " + row.args.dump());
    Json args = row.args;
    args["path"] = repo.path();
    auto res = invoke(row.command, args);
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error(), row.error);
  }
  EXPECT_NE(r.remote_ref("refs/heads/main"), local);
  EXPECT_EQ(invoke("git_push", {{"path", "/nonexistent"}}).error(), "Not a valid git repository");
}

TEST(GitPush, SetsTheUpstreamWhenGitAsksForOne) {
  struct Row {
    std::string name;
    Json args;                 // besides path
    std::string fetch_remote;  // branch.topic.remote; empty: none
    std::string to;            // the remote that receives the branch
    bool upstream_set;
  };
  const Row rows[] = {
      {"no arguments", Json::object(), "", "origin", true},
      {"branch without remote is a plain push", {{"branch", "-ignored"}}, "", "origin", true},
      // git's default pushes to a remote other than the upstream's without asking.
      {"another remote, pushed as is", {{"remote", "backup"}}, "", "backup", false},
      // The branch fetches from backup but has no upstream branch yet.
      {"another remote that asks for an upstream", {{"remote", "backup"}}, "backup", "backup", true},
      {"remote and branch push with -u", {{"remote", "backup"}, {"branch", "topic"}}, "", "backup", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SyncRemote r;
    TestRepo& repo = r.clone;
    TestRepo backup = TestRepo::init_bare();
    repo.git({"remote", "add", "backup", backup.url()});
    repo.git({"checkout", "-q", "-b", "topic"});
    if (!row.fetch_remote.empty()) repo.git({"config", "branch.topic.remote", row.fetch_remote});
    std::string head = repo.commit_file("t.txt", "t\n", "topic");

    Json args = row.args;
    args["path"] = repo.path();
    auto res = invoke("git_push", args);
    ASSERT_TRUE(res.ok()) << res.error();
    EXPECT_TRUE(res->is_null());
    const TestRepo& receiver = row.to == "origin" ? r.bare : backup;
    EXPECT_EQ(git_line(receiver, {"rev-parse", "refs/heads/topic"}), head);
    auto upstream = repo.git_outcome({"rev-parse", "--abbrev-ref", "topic@{u}"});
    if (row.upstream_set) {
      EXPECT_EQ(upstream.out, row.to + "/topic\n");
    } else {
      EXPECT_NE(upstream.exit_code, 0);
    }
  }
}

// With no remote given, the upstream fallback pushes where git itself
// would: here the repository's only remote, which is not called origin.
TEST(GitPush, TheFallbackTakesTheRemoteGitWouldTake) {
  struct Row {
    const char* what;
    std::vector<std::vector<std::string>> config;
    std::string to;
  };
  const Row rows[] = {
      {"the only remote", {}, "gh"},
      // The branch fetches from backup but has no upstream branch there yet.
      {"branch.<name>.remote", {{"remote", "add", "backup", ""}, {"config", "branch.topic.remote", "backup"}},
       "backup"},
      {"two remotes and nothing that decides: origin",
       {{"remote", "add", "origin", ""}, {"config", "push.default", "upstream"}}, "origin"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SyncRemote r;
    TestRepo& repo = r.clone;
    repo.git({"remote", "rename", "origin", "gh"});
    TestRepo other = TestRepo::init_bare();
    for (auto args : row.config) {
      if (args[0] == "remote") args[3] = other.url();
      repo.git(args);
    }
    repo.git({"checkout", "-q", "-b", "topic"});
    const std::string head = repo.commit_file("t.txt", "t\n", "topic");
    auto pushed = invoke("git_push", {{"path", repo.path()}});
    ASSERT_TRUE(pushed.ok()) << pushed.error();
    const TestRepo& receiver = row.to == "gh" ? r.bare : other;
    EXPECT_EQ(git_line(receiver, {"rev-parse", "refs/heads/topic"}), head);
    EXPECT_EQ(git_line(repo, {"rev-parse", "--abbrev-ref", "topic@{u}"}), row.to + "/topic");
  }
}

TEST(GitPush, DetachedHeadAndRejectedPushKeepGitsFirstError) {
  SyncRemote r;
  TestRepo& repo = r.clone;
  repo.commit_file("a.txt", "local\n", "local");
  repo.git({"checkout", "-q", "--detach"});
  auto detached = invoke("git_push", {{"path", repo.path()}});
  ASSERT_FALSE(detached.ok());
  EXPECT_EQ(detached.error().rfind("fatal: You are not currently on a branch.", 0), 0u) << detached.error();

  // Rejected for newer remote commits: no fallback, unmarked.
  repo.git({"checkout", "-q", "main"});
  std::string remote_head = r.advance("b.txt", "b\n");
  auto rejected = invoke("git_push", {{"path", repo.path()}});
  ASSERT_FALSE(rejected.ok());
  EXPECT_NE(rejected.error().find("[rejected]"), std::string::npos) << rejected.error();
  EXPECT_EQ(rejected.error().find("CONFLICT"), std::string::npos);
  EXPECT_EQ(r.remote_ref("refs/heads/main"), remote_head);
}

TEST(GitPush, UpstreamFallbackNeverForcesABranchNamedWithAPlus) {
  // A local branch may be called "+main"; pushed by that bare name it would
  // force the remote's main back.
  SyncRemote r;
  TestRepo& repo = r.clone;
  std::string remote_head = r.advance("b.txt", "b\n");
  repo.git({"checkout", "-q", "-b", "+main"});
  std::string head = repo.commit_file("p.txt", "p\n", "plus");

  auto res = invoke("git_push", {{"path", repo.path()}});
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(r.remote_ref("refs/heads/main"), remote_head);
  EXPECT_EQ(r.remote_ref("refs/heads/+main"), head);
}

TEST(SyncCommands, CredentialPromptFailsInsteadOfWaiting) {
  test::HttpStub server(test::http_unauthorized());
  SyncRemote r;
  TestRepo& repo = r.clone;
  repo.git({"remote", "add", "locked", server.base_url() + "/r.git"});
  repo.git({"remote", "add", "secret", "http://user:hunter2@127.0.0.1:" + std::to_string(server.port()) + "/r.git"});

  for (const char* command : {"git_fetch", "git_pull", "git_push"}) {
    SCOPED_TRACE(command);
    auto res = invoke(command, {{"path", repo.path()}, {"remote", "locked"}, {"branch", "main"}});
    ASSERT_FALSE(res.ok());
    EXPECT_NE(res.error().find("terminal prompts disabled"), std::string::npos) << res.error();
  }
  // A URL given as the remote, password included, never comes back.
  std::string url = "http://user:hunter2@127.0.0.1:" + std::to_string(server.port()) + "/nope.git";
  for (const std::string& remote : {std::string("secret"), url}) {
    SCOPED_TRACE(remote);
    auto res = invoke("git_fetch", {{"path", repo.path()}, {"remote", remote}});
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().find("hunter2"), std::string::npos) << res.error();
  }
  EXPECT_GT(server.requests(), 0);
}

// Traces a user exported, redaction turned off, never reach a reply: a
// fetch or pull that fails over HTTP answers as it does without them, and
// neither the password nor the Authorization header it makes appears.
TEST(SyncCommands, ExportedTracesNeverPutACredentialInAReply) {
  test::HttpStub server(test::http_unauthorized());
  SyncRemote r;
  TestRepo& repo = r.clone;
  repo.git({"remote", "add", "secret", "http://user:hunter2@127.0.0.1:" + std::to_string(server.port()) + "/r.git"});
  auto fail_text = [&](const char* command) {
    auto res = invoke(command, {{"path", repo.path()}, {"remote", "secret"}, {"branch", "main"}});
    EXPECT_FALSE(res.ok());
    return res.ok() ? std::string() : res.error();
  };
  const std::string fetch_plain = fail_text("git_fetch"), pull_plain = fail_text("git_pull");
  ASSERT_NE(fetch_plain.find("Authentication failed"), std::string::npos) << fetch_plain;
  const std::vector<std::pair<const char*, const char*>> traces = {
      {"GIT_CURL_VERBOSE", "1"}, {"GIT_TRACE_CURL", "1"}, {"GIT_TRACE_CURL", "2"}, {"GIT_TRACE", "1"},
      {"GIT_TRACE_PACKET", "1"}, {"GIT_TRACE2", "1"}, {"GIT_TRACE2_EVENT", "2"}};
  test::ScopedEnv no_redaction("GIT_TRACE_REDACT", "0");
  for (const auto& [name, value] : traces) {
    SCOPED_TRACE(std::string(name) + "=" + value);
    test::ScopedEnv trace(name, value);
    EXPECT_EQ(fail_text("git_fetch"), fetch_plain);
    EXPECT_EQ(fail_text("git_pull"), pull_plain);
  }
  // base64 of "user:hunter2": the header git would trace.
  for (const std::string& text : {fetch_plain, pull_plain}) {
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    EXPECT_EQ(text.find("dXNlcjpodW50ZXIy"), std::string::npos) << text;
  }
}

TEST(HideUrlPasswords, OnlyThePasswordPartOfHttpUrlsGoes) {
  struct Row {
    std::string in, out;
  };
  const Row rows[] = {
      {"fatal: unable to access 'https://me:tok@host/r.git/': 403", "fatal: unable to access 'https://host/r.git/': 403"},
      {"HTTP://u:p@h/x and http://v:q@h/y", "HTTP://h/x and http://h/y"},
      {"https://me@host/r.git keeps a bare user", "https://me@host/r.git keeps a bare user"},
      {"ssh://me:pw@host/r.git is not http", "ssh://me:pw@host/r.git is not http"},
      {"no url here", "no url here"},
      {"https://u:p@ss@host/x\nnext line", "https://host/x\nnext line"},
      {"fatal: unable to access 'http://user:s'ecret@host/x.git/': 401", "fatal: unable to access 'http://host/x.git/': 401"},
      {"`http://u:a`b\"c d@host`: refused", "`http://host`: refused"},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(hide_url_passwords(row.in), row.out);
  }
}

}  // namespace
}  // namespace tw
