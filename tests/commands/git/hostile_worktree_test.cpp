// Commands that change the index, the working tree, tags, locks and commits,
// against values a stranger's repository brings and settings the user's own
// configuration holds: paths that widen to a whole folder, names holding a
// field separator, folders that are links to elsewhere, diff and log settings
// that change git's text. Each row prepares one case, runs one command,
// checks its reply and what it changed, and that nothing else changed (the
// repository's refs, index, working files and stashes, the remote's refs,
// and the files outside the repository, with their modes).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "commands/git/hunk_staging.hpp"
#include "support/lfs_lock_server.hpp"
#include "support/temp_repo.hpp"
#include "support/test_files.hpp"

namespace tw {
namespace {
using test::invoke;
using test::TempDir;
using test::TestRepo;
namespace fs = std::filesystem;

// Thirty numbered lines, with the lines of `changed` (1-based) rewritten.
std::string tree_numbered(std::initializer_list<int> changed) {
  std::string s;
  for (int i = 1; i <= 30; ++i) {
    bool c = std::find(changed.begin(), changed.end(), i) != changed.end();
    s += (c ? "changed " : "line ") + std::to_string(i) + "\n";
  }
  return s;
}

// A remote with a clone that has a change of every kind at once: unstaged
// edits in a.txt and d/b.txt, a staged edit in c.txt, an untracked file. A
// command that widens past its path would touch one of the others.
struct TreeScene {
  TestRepo bare = TestRepo::init_bare();
  TestRepo repo = TestRepo::clone(bare);
  TempDir outside;

  TreeScene() {
    repo.write("a.txt", tree_numbered({}));
    repo.write("d/b.txt", tree_numbered({}));
    repo.write("c.txt", tree_numbered({}));
    repo.commit_all("base");
    repo.git({"push", "-q", "origin", "main"});
    repo.write("a.txt", tree_numbered({2, 20}));
    repo.write("d/b.txt", tree_numbered({2}));
    repo.write("c.txt", tree_numbered({3}));
    repo.git({"add", "c.txt"});
    repo.write("u.txt", "untracked\n");
    test::put(outside.path() / "g.txt", "outside\n");
    fs::permissions(outside.path() / "g.txt", fs::perms::owner_read | fs::perms::owner_write);
  }
  Json args(Json extra = Json::object()) const {
    Json a = {{"path", repo.path()}};
    a.update(extra);
    return a;
  }
};

// What a command could change by mistake. The working files are read
// through git's own listing, so their contents count, not only their names.
std::string tree_state(const TestRepo& r) {
  return r.git({"for-each-ref"}) + "|" + r.git({"status", "--porcelain", "-uall"}) + "|" + r.git({"diff"}) + "|" +
         r.git({"diff", "--cached"}) + "|" + r.git({"stash", "list"}) + "|" + r.read("u.txt");
}

// The names, contents and modes of every file in a folder tree.
std::string folder_state(const fs::path& dir) {
  std::string s;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    s += e.path().string() + " " + std::to_string(st.st_mode) + " " +
         (e.is_regular_file() ? test::slurp(e.path()) : std::string()) + "\n";
  }
  return s;
}

struct TreeRow {
  std::string what;
  std::function<void(TreeScene&)> prepare;
  std::function<Result<Json>(TreeScene&)> call;
  std::string expect;  // "ok", or the exact error text
  std::function<void(TreeScene&, const Result<Json>&)> also = nullptr;
  bool repo_changes = false;    // the command's own change is checked in `also`
  bool remote_changes = false;  // likewise
};

// The headers the interface writes for the hunks of the diff it shows.
std::vector<std::string> shown_headers(const TreeScene& s, const std::string& file, bool staged) {
  auto diff = invoke("get_local_file_diff", s.args({{"filePath", file}, {"staged", staged}}));
  std::vector<std::string> out;
  if (!diff.ok() || (*diff)["files"].empty()) {
    ADD_FAILURE() << (diff.ok() ? diff->dump() : diff.error());
    return out;
  }
  for (const Json& h : (*diff)["files"][0]["hunks"])
    out.push_back("@@ -" + std::to_string(h["old_start"].get<int>()) + "," + std::to_string(h["old_lines"].get<int>()) +
                  " +" + std::to_string(h["new_start"].get<int>()) + "," + std::to_string(h["new_lines"].get<int>()) +
                  " @@");
  return out;
}

Result<Json> tree_hunk(const TreeScene& s, const std::string& cmd, const std::string& file, std::size_t index,
                  const std::string& header) {
  return invoke(cmd, s.args({{"filePath", file}, {"hunkIndex", index}, {"expectedHeader", header}}));
}

// A diff driver for *.txt whose text conversion is the shell command `conv`.
void text_conversion(TreeScene& s, const std::string& conv) {
  const fs::path script = s.outside.path() / "conv.sh";
  test::put(script, "#!/bin/sh\n" + conv + " < \"$1\"\n");
  fs::permissions(script, fs::perms::owner_all);
  s.repo.git({"config", "diff.conv.textconv", script.string()});
  test::put(fs::path(s.repo.path()) / ".git/info/attributes", "*.txt diff=conv\n");
}

std::string tree_index_blob(const TestRepo& r, const std::string& path) { return r.git({"show", ":" + path}); }

// The raw message of HEAD, and whether git recorded an encoding other than UTF-8.
std::string head_object(const TestRepo& r) { return r.git({"cat-file", "commit", "HEAD"}); }

std::string tag_names(const TestRepo& r) { return r.git({"for-each-ref", "--format=%(refname)", "refs/tags"}); }

auto tree_command(std::string name, std::function<Json(TreeScene&)> args) {
  return [name, args](TreeScene& s) { return invoke(name, args(s)); };
}

// A lock server for the repository, and a committed link at `link` to the
// folder outside (or to the file in it), with lockable text files: git-lfs
// then sets the permissions of every file it locks or unlocks.
struct LockScene {
  static test::LfsLockServer& server() {
    static test::LfsLockServer s("Test User");
    return s;
  }
  static void prepare(TreeScene& s, const std::string& link, const fs::path& target) {
    s.repo.git({"config", "lfs.url", server().lfs_url()});
    s.repo.git({"config", "lfs.locksverify", "false"});
    s.repo.write(".gitattributes", "*.txt lockable\n");
    fs::create_symlink(target, fs::path(s.repo.path()) / link);
    s.repo.git({"add", ".gitattributes", link});
    s.repo.git({"commit", "-q", "-m", "link", "--", ".gitattributes", link});
  }
};

std::vector<TreeRow> all_rows() {
  std::vector<TreeRow> rows;
  for (std::string cmd : {"lfs_lock", "lfs_unlock"}) {
    rows.push_back({cmd + " through a committed folder link",
                    [](TreeScene& s) { LockScene::prepare(s, "sub", s.outside.path()); },
                    tree_command(cmd, [](TreeScene& s) { return s.args({{"filePath", "sub/g.txt"}}); }),
                    "Refusing 'sub/g.txt': 'sub' is a symbolic link",
                    [](TreeScene&, const Result<Json>&) { EXPECT_TRUE(LockScene::server().locks().empty()); }});
    rows.push_back({cmd + " of a committed link to a file outside",
                    [](TreeScene& s) { LockScene::prepare(s, "l.txt", s.outside.path() / "g.txt"); },
                    tree_command(cmd, [](TreeScene& s) { return s.args({{"filePath", "l.txt"}}); }),
                    "Refusing 'l.txt': 'l.txt' is a symbolic link",
                    [](TreeScene&, const Result<Json>&) { EXPECT_TRUE(LockScene::server().locks().empty()); }});
  }
  rows.insert(rows.end(), {
      {"hunks of a file shown through a text conversion", [](TreeScene& s) { text_conversion(s, "tr a-z A-Z"); },
       [](TreeScene& s) -> Result<Json> {
         auto shown = invoke("get_local_file_diff", s.args({{"filePath", "a.txt"}, {"staged", false}}));
         EXPECT_NE(shown.ok() ? shown->dump().find("CHANGED 2") : 0, std::string::npos);
         auto headers = shown_headers(s, "a.txt", false);
         if (headers.size() != 2) return fail("shown: " + std::to_string(headers.size()) + " hunks");
         for (const char* cmd : {"stage_hunk", "discard_hunk"}) {
           auto r = tree_hunk(s, cmd, "a.txt", 1, headers[1]);
           if (r.ok() || r.error() != kHunkTextConv) return r.ok() ? Result<Json>(fail("applied")) : r;
         }
         return tree_hunk(s, "unstage_hunk", "c.txt", 0, shown_headers(s, "c.txt", true).at(0));
       },
       kHunkTextConv},
      {"hunks of a file whose text conversion changes nothing", [](TreeScene& s) { text_conversion(s, "cat"); },
       [](TreeScene& s) -> Result<Json> {
         auto headers = shown_headers(s, "a.txt", false);
         if (headers.size() != 2) return fail("shown: " + std::to_string(headers.size()) + " hunks");
         TW_CHECK(tree_hunk(s, "stage_hunk", "a.txt", 1, headers[1]));
         return tree_hunk(s, "discard_hunk", "a.txt", 0, shown_headers(s, "a.txt", false).at(0));
       },
       "ok",
       [](TreeScene& s, const Result<Json>&) {
         EXPECT_EQ(tree_index_blob(s.repo, "a.txt"), tree_numbered({20}));
         EXPECT_EQ(s.repo.read("a.txt"), tree_numbered({20}));
         EXPECT_EQ(s.repo.read("d/b.txt"), tree_numbered({2}));
       },
       true},
      {"diff.context=0 in the user's configuration", [](TreeScene& s) { s.repo.git({"config", "diff.context", "0"}); },
       [](TreeScene& s) -> Result<Json> {
         auto headers = shown_headers(s, "a.txt", false);
         if (headers.size() != 2 || headers[1] != "@@ -17,7 +17,7 @@") return fail("shown: " + Json(headers).dump());
         TW_CHECK(tree_hunk(s, "stage_hunk", "a.txt", 1, headers[1]));
         TW_CHECK(tree_hunk(s, "unstage_hunk", "c.txt", 0, shown_headers(s, "c.txt", true).at(0)));
         return tree_hunk(s, "discard_hunk", "a.txt", 0, shown_headers(s, "a.txt", false).at(0));
       },
       "ok",
       [](TreeScene& s, const Result<Json>&) {
         EXPECT_EQ(tree_index_blob(s.repo, "a.txt"), tree_numbered({20}));
         EXPECT_EQ(s.repo.read("a.txt"), tree_numbered({20}));
         EXPECT_EQ(tree_index_blob(s.repo, "c.txt"), tree_numbered({}));
         EXPECT_EQ(s.repo.read("c.txt"), tree_numbered({3}));
       },
       true},
      {"a Latin-1 log and commit encoding in the user's configuration",
       [](TreeScene& s) {
         s.repo.git({"commit", "-q", "-m", "Gr\xC3\xBC\xC3\x9F" "e\n\nK\xC3\xB6rper"});
         s.repo.git({"config", "i18n.logOutputEncoding", "ISO-8859-1"});
         s.repo.git({"config", "i18n.commitEncoding", "ISO-8859-1"});
       },
       [](TreeScene& s) -> Result<Json> {
         TW_TRY(Json message, invoke("get_head_commit_message", s.args()));
         TW_TRY(Json amended, invoke("amend_commit", s.args({{"message", message.get<std::string>() + " \xE2\x9C\x93"}})));
         TW_TRY(Json commits, invoke("get_commits", s.args({{"limit", 1}})));
         return Json::array({message, amended["message"], commits[0]["message"]});
       },
       "ok",
       [](TreeScene& s, const Result<Json>& r) {
         const std::string subject = "Gr\xC3\xBC\xC3\x9F" "e";
         EXPECT_EQ(r.ok() ? *r : Json(), Json::array({subject + "\n\nK\xC3\xB6rper", subject, subject}));
         const std::string object = head_object(s.repo);
         EXPECT_EQ(object.find("\nencoding "), std::string::npos) << object;
         EXPECT_TRUE(object.ends_with("\n\n" + subject + "\n\nK\xC3\xB6rper \xE2\x9C\x93\n")) << object;
       },
       true},
      {"a stash message listed under a Latin-1 log encoding",
       [](TreeScene& s) { s.repo.git({"config", "i18n.logOutputEncoding", "ISO-8859-1"}); },
       tree_command("stash_changes", [](TreeScene& s) { return s.args({{"message", "Gr\xC3\xBC\xC3\x9F" "e"}}); }), "ok",
       [](TreeScene& s, const Result<Json>&) {
         auto list = invoke("list_stashes", s.args());
         ASSERT_TRUE(list.ok()) << list.error();
         EXPECT_EQ((*list)[0]["message"], "Gr\xC3\xBC\xC3\x9F" "e");
       },
       true},
      {"a tag named release|x beside a tag named release",
       [](TreeScene& s) {
         s.repo.git({"tag", "release"});
         s.repo.git({"tag", "-a", "release|x", "-m", "the | other"});
         s.repo.git({"push", "-q", "origin", "release", "release|x"});
       },
       [](TreeScene& s) -> Result<Json> {
         TW_TRY(Json listed, invoke("list_tags", s.args()));
         TW_CHECK(invoke("delete_tag", s.args({{"tagName", "release|x"}, {"deleteRemote", true}})));
         return listed;
       },
       "ok",
       [](TreeScene& s, const Result<Json>& r) {
         ASSERT_TRUE(r.ok() && r->size() == 2) << (r.ok() ? r->dump() : r.error());
         EXPECT_EQ((*r)[0]["name"], "release|x");
         EXPECT_EQ((*r)[0]["message"], "the | other");
         EXPECT_EQ((*r)[1]["name"], "release");
         EXPECT_EQ((*r)[1]["message"], "base");
         EXPECT_EQ(tag_names(s.repo), "refs/tags/release\n");
         EXPECT_EQ(tag_names(s.bare), "refs/tags/release\n");
       },
       true, true},
  });
  return rows;
}

TEST(HostileWorkingTree, EachRowDoesOnlyWhatItSays) {
  for (const TreeRow& row : all_rows()) {
    SCOPED_TRACE(row.what);
    TreeScene s;
    if (row.prepare) row.prepare(s);
    const std::string repo_before = tree_state(s.repo);
    const std::string remote_before = s.bare.git({"for-each-ref"});
    const std::string outside_before = folder_state(s.outside.path());

    auto r = row.call(s);
    if (row.expect == "ok") {
      EXPECT_TRUE(r.ok()) << r.error();
    } else {
      EXPECT_EQ(r.ok() ? "ok: " + r->dump() : r.error(), row.expect);
    }
    if (row.also) row.also(s, r);
    if (!row.repo_changes) {
      EXPECT_EQ(tree_state(s.repo), repo_before);
    }
    if (!row.remote_changes) {
      EXPECT_EQ(s.bare.git({"for-each-ref"}), remote_before);
    }
    EXPECT_EQ(folder_state(s.outside.path()), outside_before);
  }
}

// Every command that changes one path of the working tree or the index, fed
// paths that git would widen to a folder or to the whole repository. All
// run on one scene: each refusal must leave it exactly as it was.
TEST(HostileWorkingTree, PathsThatWidenToAFolderAreRefused) {
  const std::string dot = "Path segments '.' are not allowed", dotdot = "Path traversal ('..') is not allowed";
  const std::pair<std::string, std::string> paths[] = {
      {"d/..", dotdot}, {"d/../a.txt", dotdot}, {".", dot}, {"./", dot}, {"d/.", dot}, {"d/./b.txt", dot},
      {"", "Path must not be empty"},
  };
  TreeScene s;
  const std::string before = tree_state(s.repo);
  for (std::string name : {"stage_file", "unstage_file", "discard_file_changes", "stash_file", "stage_hunk",
                           "unstage_hunk", "discard_hunk", "lfs_lock", "lfs_unlock"}) {
    for (const auto& [path, message] : paths) {
      SCOPED_TRACE(name + " with '" + path + "'");
      Json a = s.args({{"filePath", path}});
      if (name.ends_with("_hunk")) a["hunkIndex"] = 0;
      auto r = invoke(name, a);
      EXPECT_EQ(r.ok() ? "ok: " + r->dump() : r.error(), message);
      EXPECT_EQ(tree_state(s.repo), before);
    }
  }
  // The same commands on a plain path still work.
  ASSERT_TRUE(invoke("stage_file", s.args({{"filePath", "d/b.txt"}})).ok());
  EXPECT_EQ(s.repo.git({"diff", "--cached", "--name-only"}), "c.txt\nd/b.txt\n");
}

}  // namespace
}  // namespace tw
