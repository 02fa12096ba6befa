// Git, LFS, submodule and reviewer-tool commands against repositories,
// remotes and values made by a stranger: each row builds one hostile case,
// runs one command, checks its outcome, and checks that nothing else
// changed (the repository's refs, status, configuration, hooks and stashes,
// the remote's refs, and a file outside the repository).
#include <stdlib.h>

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "core/process.hpp"
#include "git/runner.hpp"
#include "git/transport_bounds.hpp"
#include "commands/repo_tools/repo_search.hpp"
#include "support/silent_server.hpp"
#include "support/processes.hpp"
#include "support/temp_repo.hpp"

namespace tw {
namespace {
using test::invoke;
using test::SilentServer;
using test::TempDir;
using test::TestRepo;
namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A remote with main, a second branch and a tag; a clone of it; a file
// outside both that a hostile link points at.
struct Scene {
  TestRepo bare = TestRepo::init_bare();
  TestRepo repo = seed();
  TempDir outside;
  SilentServer silent;
  std::string head;
  std::string noted;  // what a row's preparation wants to compare with later

  TestRepo seed() {
    TestRepo s = TestRepo::clone(bare);
    s.commit_file("a.txt", "base\n", "base");
    s.git({"push", "-q", "origin", "main"});
    s.git({"push", "-q", "origin", "main:keep"});
    s.git({"tag", "v1"});
    s.git({"push", "-q", "origin", "v1"});
    return TestRepo::clone(bare);
  }
  Scene() {
    head = repo.head();
    std::ofstream(outside.path() / "victim.txt") << "untouched\n";
  }
  std::string victim() const { return outside.str() + "/victim.txt"; }
  void link(const std::string& rel, const std::string& target) const { fs::create_symlink(target, repo.path() + "/" + rel); }
  // Commits .gitmodules with a gitlink for `path`, so that git sees a
  // submodule there that was never cloned.
  void submodule(const std::string& gitmodules, const std::string& path) const {
    repo.write(".gitmodules", gitmodules);
    repo.git({"add", ".gitmodules"});
    repo.git({"update-index", "--add", "--cacheinfo", "160000," + head + "," + path});
    repo.git({"commit", "-q", "-m", "submodule"});
  }
  Json args(Json extra = Json::object()) const {
    Json a = {{"path", repo.path()}};
    a.update(extra);
    return a;
  }
};

// `lfs_cache`: whether git-lfs's own folder `.git/lfs` counts.
std::string repo_state(const TestRepo& r, bool lfs_cache = true) {
  std::string hooks;
  for (const auto& e : fs::directory_iterator(r.path() + "/.git/hooks")) hooks += e.path().filename().string() + ",";
  return r.git({"for-each-ref"}) + "|" + r.git({"status", "--porcelain", "-uall", "--ignored"}) + "|" +
         read_file(r.path() + "/.git/config") + "|" + hooks + "|" + r.git({"stash", "list"}) + "|" +
         (lfs_cache && fs::exists(r.path() + "/.git/lfs") ? "lfs" : "");
}

struct Row {
  const char* what;
  std::function<void(Scene&)> prepare;
  std::function<Result<Json>(Scene&)> call;
  std::string expect;  // "ok", or a text the error must hold
  std::function<void(Scene&, const Result<Json>&)> also = nullptr;
  bool repo_changes = false;    // the command's own change is checked in `also`
  bool remote_changes = false;  // likewise
  bool lfs_cache = false;       // git-lfs may make its own `.git/lfs` (lock requests do)
};

auto command(const char* name, std::function<Json(Scene&)> args) {
  return [name, args](Scene& s) { return invoke(name, args(s)); };
}

// Runs `name` while the silent server holds its connection, and ends it as
// a kill of git would (SIGTERM to its group) once git is waiting there:
// mid-run, with whatever it holds. (The application's own end leaves such a
// run to finish.) The transport bounds are raised for that run, so only the
// stop can end it. Returns the stopped command's reply.
Result<Json> stopped_mid_run(Scene& s, const char* name, const Json& args) {
  const TransportBounds before = transport_bounds();
  set_transport_bounds({});
  Result<Json> reply = fail("not run");
  std::thread run([&] { reply = invoke(name, args); });
  for (int i = 0; i < 12000 && s.silent.connections() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(s.silent.connections(), 0) << "git never reached the server";
  // The run's parent leads the group git runs in.
  const auto parents = test::own_children_named("tarnwell-finish");
  EXPECT_EQ(parents.size(), 1u);
  for (pid_t pid : parents) ::kill(-pid, SIGTERM);
  run.join();
  // What git started cleans up on SIGTERM too, maybe after the reply.
  for (pid_t pid : parents)
    for (int i = 0; i < 6000 && ::kill(-pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  set_transport_bounds(before);
  return reply;
}

// Commits an LFS file, a plain one and a change to a.txt on the remote's main from another
// clone; `repo` gets the LFS filters and, through `lfs.url`, the silent
// server as its LFS server.
void push_lfs_change(Scene& s) {
  TestRepo other = TestRepo::clone(s.bare);
  other.git({"lfs", "install", "--local"});
  other.git({"lfs", "track", "*.bin"});
  other.write("big.bin", "large content\n");
  other.write("r.txt", "plain\n");
  other.write("a.txt", "changed\n");
  other.commit_all("lfs change");
  other.git({"push", "-q", "origin", "HEAD:main"});
  s.repo.git({"lfs", "install", "--local"});
  s.repo.git({"config", "lfs.url", s.silent.url("/r.git/info/lfs")});
}

const Row kRows[] = {
    {"a local branch named --mirror, pushed by the upstream fallback",
     [](Scene& s) {
       s.repo.git({"update-ref", "refs/heads/--mirror", "HEAD"});
       s.repo.git({"symbolic-ref", "HEAD", "refs/heads/--mirror"});
     },
     command("git_push", [](Scene& s) { return s.args(); }), "ok",
     [](Scene& s, const Result<Json>&) {
       // Only the branch itself went; the remote's other branches and tags stay.
       std::string refs = s.bare.git({"for-each-ref", "--format=%(refname)"});
       EXPECT_EQ(refs, "refs/heads/--mirror\nrefs/heads/keep\nrefs/heads/main\nrefs/tags/v1\n");
     },
     true, true},
    {"a glob branch pushes nothing", nullptr,
     command("git_push", [](Scene& s) { return s.args({{"remote", "origin"}, {"branch", "*"}}); }),
     "Invalid revision '*'"},
    {"a glob refspec pushes nothing", nullptr,
     command("git_push", [](Scene& s) { return s.args({{"remote", "origin"}, {"branch", "refs/heads/*"}}); }),
     "Invalid revision 'refs/heads/*'"},
    {"a glob branch pulls nothing", nullptr,
     command("git_pull", [](Scene& s) { return s.args({{"remote", "origin"}, {"branch", "*"}}); }),
     "Invalid revision '*'"},
    {"a glob branch deletes no remote branch", nullptr,
     command("delete_remote_branch", [](Scene& s) { return s.args({{"remote", "origin"}, {"branch", "*"}}); }),
     "Invalid revision '*'"},
    {"fetch from a remote that never answers",
     [](Scene& s) { s.repo.git({"remote", "add", "silent", s.silent.url("/r.git")}); },
     command("git_fetch", [](Scene& s) { return s.args({{"remote", "silent"}}); }), "/r.git/ is not answering."},
    {"push to a remote that never answers",
     [](Scene& s) { s.repo.git({"remote", "add", "silent", s.silent.url("/r.git")}); },
     command("git_push", [](Scene& s) { return s.args({{"remote", "silent"}, {"branch", "main"}}); }),
     "/r.git/ is not answering."},
    {"push_tag to a URL with a password that never answers", nullptr,
     [](Scene& s) {
       std::string url = s.silent.url("/r.git").insert(7, "me:pa's`s@");
       return invoke("push_tag", s.args({{"tagName", "v1"}, {"remote", url}}));
     },
     "/r.git/ is not answering.",
     [](Scene&, const Result<Json>& r) { EXPECT_EQ(r.ok() ? std::string::npos : r.error().find("pa's"), std::string::npos); }},
    {"lock list from a lock server that never answers",
     [](Scene& s) { s.repo.git({"config", "lfs.url", s.silent.url("/r.git/info/lfs")}); },
     command("lfs_locks", [](Scene& s) { return s.args(); }), "/r.git/info/lfs is not answering.", nullptr, false, false,
     true},
    {"lock list from a lock server that refuses connections",
     [](Scene& s) { s.repo.git({"config", "lfs.url", "http://127.0.0.1:9/r.git/info/lfs"}); },
     command("lfs_locks", [](Scene& s) { return s.args(); }), "connection refused", nullptr, false, false, true},
    {"submodule update from a remote that never answers",
     [](Scene& s) {
       s.submodule("[submodule \"s\"]\n\tpath = s\n\turl = " + s.silent.url("/s.git") + "\n", "s");
       s.noted = s.repo.git({"status", "--porcelain"});  // " D s": never cloned
     },
     command("update_submodule", [](Scene& s) { return Json{{"repoPath", s.repo.path()}, {"init", true}}; }),
     "/s.git/ is not answering.",
     [](Scene& s, const Result<Json>&) {
       // `--init` records the submodule's URL in the configuration; git's
       // failed clone removed what it made, so the working tree and refs
       // are as they were.
       EXPECT_EQ(s.repo.git({"status", "--porcelain"}), s.noted);
       EXPECT_FALSE(fs::exists(s.repo.path() + "/s"));
       EXPECT_EQ(s.repo.head(), s.repo.git({"rev-parse", "HEAD"}).substr(0, 40));
     },
     true},
    {"a pull stopped while its checkout waits on a silent LFS server, then repeated", push_lfs_change,
     [](Scene& s) -> Result<Json> {
       auto stopped = stopped_mid_run(s, "git_pull", s.args());
       EXPECT_FALSE(stopped.ok());
       EXPECT_NE(stopped.ok() ? std::string::npos : stopped.error().find("signal 15"), std::string::npos)
           << (stopped.ok() ? "ok" : stopped.error());
       // git removed its lock on SIGTERM; the plain files its checkout had
       // written stay, and HEAD and the index are where they were.
       EXPECT_FALSE(fs::exists(s.repo.path() + "/.git/index.lock"));
       EXPECT_EQ(s.repo.head(), s.head);
       EXPECT_EQ(read_file(s.repo.path() + "/a.txt"), "changed\n");
       EXPECT_TRUE(fs::exists(s.repo.path() + "/r.txt"));
       // The LFS server answers now (the remote's own store).
       s.repo.git({"config", "--unset", "lfs.url"});
       return invoke("git_pull", s.args());
     },
     // The stopped run changed a tracked file too: git names it among the
     // local changes, which are never acted on, so git's refusal stands
     // and every file stays as the stopped run left it.
     "Your local changes to the following files would be overwritten by merge",
     [](Scene& s, const Result<Json>&) {
       EXPECT_EQ(s.repo.head(), s.head);
       EXPECT_EQ(read_file(s.repo.path() + "/r.txt"), "plain\n");
       EXPECT_EQ(read_file(s.repo.path() + "/a.txt"), "changed\n");
       EXPECT_EQ(s.repo.git({"status", "--porcelain"}), " M a.txt\n?? .gitattributes\n?? r.txt\n");
     },
     true, false, true},
    {"a pull over the user's own untracked file keeps it, and its copy of an incoming one",
     [](Scene& s) {
       TestRepo other = TestRepo::clone(s.bare);
       other.write("q.txt", "same\n");
       other.write("r.txt", "plain\n");
       other.commit_all("two files");
       other.git({"push", "-q", "origin", "HEAD:main"});
       s.repo.write("q.txt", "same\n");
       s.repo.write("r.txt", "mine\n");
     },
     command("git_pull", [](Scene& s) { return s.args(); }), "would be overwritten by merge",
     [](Scene& s, const Result<Json>&) {
       EXPECT_EQ(s.repo.head(), s.head);
       EXPECT_EQ(read_file(s.repo.path() + "/q.txt"), "same\n");
       EXPECT_EQ(read_file(s.repo.path() + "/r.txt"), "mine\n");
     },
     true},
    {"a submodule update stopped mid-clone, then repeated",
     [](Scene& s) { s.submodule("[submodule \"s\"]\n\tpath = s\n\turl = " + s.silent.url("/s.git") + "\n", "s"); },
     [](Scene& s) -> Result<Json> {
       const Json args = {{"repoPath", s.repo.path()}, {"init", true}};
       auto stopped = stopped_mid_run(s, "update_submodule", args);
       EXPECT_FALSE(stopped.ok());
       EXPECT_NE(stopped.ok() ? std::string::npos : stopped.error().find("signal 15"), std::string::npos)
           << (stopped.ok() ? "ok" : stopped.error());
       // git's clone removed what it had made on SIGTERM.
       EXPECT_FALSE(fs::exists(s.repo.path() + "/.git/modules/s"));
       EXPECT_FALSE(fs::exists(s.repo.path() + "/s/.git"));
       EXPECT_FALSE(fs::exists(s.repo.path() + "/.git/index.lock"));
       // The remote answers now.
       s.repo.git({"config", "submodule.s.url", s.bare.url()});
       return invoke("update_submodule", args);
     },
     "ok",
     [](Scene& s, const Result<Json>&) {
       EXPECT_EQ(read_file(s.repo.path() + "/s/a.txt"), "base\n");
       EXPECT_EQ(s.repo.git({"status", "--porcelain"}), "");
     },
     true},
    {"a password holding quotes stays out of the failure text", nullptr,
     command("git_fetch", [](Scene& s) { return s.args({{"remote", "http://user:s'ec`r\"et@127.0.0.1:9/x.git"}}); }),
     "unable to access",
     [](Scene&, const Result<Json>& r) { EXPECT_EQ(r.ok() ? std::string::npos : r.error().find("ec`r"), std::string::npos); }},
    {"a pull whose rebase would open a hanging sequence editor",
     [](Scene& s) {
       TestRepo other = TestRepo::clone(s.bare);
       other.commit_file("b.txt", "b\n", "remote change");
       other.git({"push", "-q", "origin", "main"});
       s.repo.commit_file("c.txt", "c\n", "local change");
       s.repo.git({"config", "pull.rebase", "interactive"});
       s.repo.git({"config", "sequence.editor", "touch '" + s.outside.str() + "/editor-ran'; sleep 600"});
     },
     command("git_pull", [](Scene& s) { return s.args(); }), "ok",
     [](Scene& s, const Result<Json>&) {
       EXPECT_FALSE(fs::exists(s.outside.path() / "editor-ran"));
       EXPECT_EQ(s.repo.git({"log", "--format=%s"}), "local change\nremote change\nbase\n");
     },
     true},
    {"lfs_track through a committed .gitattributes link",
     [](Scene& s) {
       s.link(".gitattributes", s.victim());
       s.repo.commit_all("link");
     },
     command("lfs_track", [](Scene& s) { return s.args({{"pattern", "*.bin"}}); }),
     "Refusing to edit .gitattributes: it is a symbolic link"},
    {"lfs_untrack through a committed .gitattributes link",
     [](Scene& s) {
       s.link(".gitattributes", s.victim());
       s.repo.commit_all("link");
     },
     command("lfs_untrack", [](Scene& s) { return s.args({{"pattern", "*.bin"}}); }),
     "Refusing to edit .gitattributes: it is a symbolic link"},
    {"lfs_status reads patterns and writes nothing",
     [](Scene& s) {
       s.repo.write(".gitattributes", "*.psd filter=lfs diff=lfs merge=lfs -text\n");
       s.repo.commit_all("lfs");
     },
     command("lfs_status", [](Scene& s) { return s.args(); }), "ok",
     [](Scene&, const Result<Json>& r) { EXPECT_EQ(r.ok() ? (*r)["repo_uses_lfs"] : Json(), Json(true)); }},
    {"lfs_track_patterns reads quoted and nested patterns and writes nothing",
     [](Scene& s) {
       s.repo.write(".gitattributes", "\"a b.bin\" filter=lfs diff=lfs merge=lfs -text\n# *.x filter=lfs\n*.tmp -filter\n");
       s.repo.write("sub/.gitattributes", "*.psd filter=lfs -text\n");
       s.repo.commit_all("lfs");
     },
     command("lfs_track_patterns", [](Scene& s) { return s.args(); }), "ok",
     [](Scene&, const Result<Json>& r) { EXPECT_EQ(r.ok() ? r->dump() : r.error(), R"(["a b.bin","sub/*.psd"])"); }},
    // git refuses to commit or check out a linked .gitmodules; a stranger's
    // archive or script can still leave one in the working tree.
    {"get_submodules through a .gitmodules link", [](Scene& s) { s.link(".gitmodules", s.victim()); },
     command("get_submodules", [](Scene& s) { return s.args(); }),
     "Refusing to read .gitmodules: it is a symbolic link"},
    {"get_submodules with a dotted name and a spoofing section",
     [](Scene& s) {
       s.submodule("[submodule \"lib.core\"]\n\tpath = libs/core\n\turl = https://example.invalid/core.git\n"
                   "[submodule \"lib.core.url\"]\n\turl = https://spoof.invalid/\n",
                   "libs/core");
     },
     command("get_submodules", [](Scene& s) { return s.args(); }), "ok",
     [](Scene&, const Result<Json>& r) {
       ASSERT_TRUE(r.ok() && r->size() == 1) << (r.ok() ? r->dump() : r.error());
       EXPECT_EQ((*r)[0]["name"], "lib.core");
       EXPECT_EQ((*r)[0]["url"], "https://example.invalid/core.git");
       EXPECT_EQ((*r)[0]["status"], "uninitialized");
     }},
    {"a stash whose message reads like git's nothing-to-save text",
     [](Scene& s) { s.repo.write("a.txt", "changed\n"); },
     command("stash_changes", [](Scene& s) { return s.args({{"message", "No local changes to save"}}); }), "ok",
     [](Scene& s, const Result<Json>&) {
       auto list = invoke("list_stashes", s.args());
       ASSERT_TRUE(list.ok()) << list.error();
       EXPECT_EQ((*list)[0]["message"], "No local changes to save");
     },
     true},
    {"a stash message holding '|'", [](Scene& s) { s.repo.write("a.txt", "changed\n"); },
     command("stash_changes", [](Scene& s) { return s.args({{"message", "a|b|c"}}); }), "ok",
     [](Scene& s, const Result<Json>&) {
       auto list = invoke("list_stashes", s.args());
       ASSERT_TRUE(list.ok()) << list.error();
       EXPECT_EQ((*list)[0]["message"], "a|b|c");
       EXPECT_EQ((*list)[0]["branch"], "main");
     },
     true},
    {"delete_untracked_files with sub/..",
     [](Scene& s) {
       s.repo.write("u1.txt", "work\n");
       s.repo.write("sub/u2.txt", "work\n");
     },
     command("delete_untracked_files", [](Scene& s) { return s.args({{"filePaths", {"sub/.."}}}); }),
     "Path traversal ('..') is not allowed"},
    {"delete_untracked_files with .", [](Scene& s) { s.repo.write("u1.txt", "work\n"); },
     command("delete_untracked_files", [](Scene& s) { return s.args({{"filePaths", {"u1.txt", "."}}}); }),
     "Path segments '.' are not allowed"},
    {"read_file_base64 of a folder at a revision",
     [](Scene& s) { s.repo.commit_file("dir/f.txt", "f\n", "dir"); },
     command("read_file_base64",
             [](Scene& s) { return Json{{"repoPath", s.repo.path()}, {"filePath", "dir"}, {"rev", "HEAD"}}; }),
     "'dir' is not a file at revision 'HEAD'"},
    {"repo_list_files with a non-ASCII name",
     [](Scene& s) { s.repo.commit_file("caf\xC3\xA9.txt", "needle\n", "accent"); },
     command("repo_list_files", [](Scene& s) { return Json{{"repoPath", s.repo.path()}, {"filter", "CAF\xC3\x89"}}; }),
     "ok", [](Scene&, const Result<Json>& r) { EXPECT_EQ(r.ok() ? r->get<std::string>() : r.error(), "caf\xC3\xA9.txt"); }},
    {"repo_list_files and repo_grep with a quote and a tab in a name",
     [](Scene& s) { s.repo.commit_file("q\"x\tz.txt", "needle\n", "odd name"); },
     [](Scene& s) -> Result<Json> {
       TW_TRY(Json listed, invoke("repo_list_files", Json{{"repoPath", s.repo.path()}, {"filter", "q\""}}));
       TW_TRY(Json hits, invoke("repo_grep", Json{{"repoPath", s.repo.path()}, {"pattern", "needle"}}));
       return Json::array({listed, hits});
     },
     "ok",
     [](Scene&, const Result<Json>& r) {
       EXPECT_EQ(r.ok() ? r->dump() : r.error(), Json::array({"q\"x\tz.txt", "q\"x\tz.txt:1:needle"}).dump());
     }},
    {"repo_grep with a non-ASCII name",
     [](Scene& s) { s.repo.commit_file("caf\xC3\xA9.txt", "needle\n", "accent"); },
     command("repo_grep", [](Scene& s) { return Json{{"repoPath", s.repo.path()}, {"pattern", "needle"}}; }), "ok",
     [](Scene&, const Result<Json>& r) {
       EXPECT_EQ(r.ok() ? r->get<std::string>() : r.error(), "caf\xC3\xA9.txt:1:needle");
     }},
    {"repo_grep over one huge minified line",
     [](Scene& s) { s.repo.commit_file("min.js", std::string(3'000'000, 'x') + "needle" + std::string(1000, 'y'), "min"); },
     command("repo_grep", [](Scene& s) { return Json{{"repoPath", s.repo.path()}, {"pattern", "needle"}}; }), "ok",
     [](Scene&, const Result<Json>& r) {
       ASSERT_TRUE(r.ok()) << r.error();
       std::string hit = r->get<std::string>();
       EXPECT_LT(hit.size(), 600u);
       EXPECT_TRUE(hit.starts_with("min.js:1:xxx")) << hit.substr(0, 40);
       EXPECT_TRUE(hit.ends_with("(line cut at 500 bytes)")) << hit.substr(hit.size() - 40);
     }},
    {"repo_grep with a pattern that backtracks for minutes",
     [](Scene& s) { s.repo.commit_file("a.txt", std::string(5000, 'a') + "c\n", "as"); },
     [](Scene& s) -> Result<Json> {
       TW_TRY(std::string r, repo_grep(s.repo.path(), "(a*)*\\1b", std::nullopt, std::chrono::milliseconds(300)));
       return Json(r);
     },
     "The search took longer than 300 milliseconds and was stopped"},
    {"repo_read_file of an ignored secret with pathspec variables inherited",
     [](Scene& s) {
       s.repo.commit_file(".gitignore", ".env\n", "ignore");
       s.repo.write(".env", "TOKEN=secret\n");
       ::setenv("GIT_LITERAL_PATHSPECS", "1", 1);
       ::setenv("GIT_ICASE_PATHSPECS", "1", 1);
     },
     command("repo_read_file", [](Scene& s) { return Json{{"repoPath", s.repo.path()}, {"filePath", ".env"}}; }),
     "'.env' is gitignored",
     [](Scene&, const Result<Json>&) {
       ::unsetenv("GIT_LITERAL_PATHSPECS");
       ::unsetenv("GIT_ICASE_PATHSPECS");
     }},
    {"repo_read_file where git cannot answer the ignore check",
     [](Scene& s) {
       // A nested repository whose configuration git cannot read.
       s.repo.git({"init", "-q", "nest"});
       s.repo.write("nest/f.txt", "f\n");
       std::ofstream(s.repo.path() + "/nest/.git/config", std::ios::app) << "[core\n";
     },
     command("repo_read_file", [](Scene& s) { return Json{{"repoPath", s.repo.path()}, {"filePath", "nest/f.txt"}}; }),
     "Could not check whether 'nest/f.txt' is gitignored, so it is not read"},
};

void run_rows(std::size_t first, std::size_t end) {
  test::ShortTransportBounds bounds;
  for (std::size_t i = first; i < end && i < std::size(kRows); ++i) {
    const Row& row = kRows[i];
    SCOPED_TRACE(row.what);
    Scene s;
    if (row.prepare) row.prepare(s);
    const std::string repo_before = repo_state(s.repo, !row.lfs_cache);
    const std::string remote_before = s.bare.git({"for-each-ref"});

    auto r = row.call(s);
    if (row.expect == "ok") {
      EXPECT_TRUE(r.ok()) << r.error();
    } else {
      EXPECT_FALSE(r.ok()) << r->dump();
      if (!r.ok()) {
        EXPECT_NE(r.error().find(row.expect), std::string::npos) << r.error();
      }
    }
    if (row.also) row.also(s, r);
    if (!row.repo_changes) {
      EXPECT_EQ(repo_state(s.repo, !row.lfs_cache), repo_before);
    }
    if (!row.remote_changes) {
      EXPECT_EQ(s.bare.git({"for-each-ref"}), remote_before);
    }
    EXPECT_EQ(read_file(s.victim()), "untouched\n");
  }
}

// Two halves of the table, so that each stays well inside a test's time on
// a busy machine.
TEST(HostileRepositories, EachRowFailsSafelyAndChangesNothingElse) { run_rows(0, std::size(kRows) / 2); }
TEST(HostileRepositories, EachLaterRowFailsSafelyAndChangesNothingElse) {
  run_rows(std::size(kRows) / 2, std::size(kRows));
}

}  // namespace
}  // namespace tw
