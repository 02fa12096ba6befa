#include "commands/git/submodules.hpp"

#include <gtest/gtest.h>

#include "support/temp_repo.hpp"

namespace tw {
namespace {
using test::invoke;
using test::TestRepo;

const std::string kHash = "4723d4428e2cd0798fbf3c7631631ef406dea4f4";

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// `config -z --list` output from "key=value" lines: each entry is the key,
// a line feed and the value, ended by NUL; a line without '=' is a key
// without a value.
std::string z_list(const std::string& lines) {
  std::string out;
  std::size_t start = 0;
  while (start < lines.size()) {
    std::size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    std::string line = lines.substr(start, end - start);
    std::size_t eq = line.find('=');
    if (eq != std::string::npos) line[eq] = '\n';
    out += line + '\0';
    start = end + 1;
  }
  return out;
}

TEST(SubmoduleTable, PathThenUrlPerRecord) {
  struct Row {
    std::string config;
    std::string table;  // "path=name,url;" entries in path order
  };
  const Row rows[] = {
      {"", ""},
      {"submodule.a.path=libs/a\nsubmodule.a.url=https://x/a.git\nsubmodule.b.path=libs/b\nsubmodule.b.url=../b\n",
       "libs/a=a,https://x/a.git;libs/b=b,../b;"},
      // The second record has no url of its own.
      {"submodule.a.path=libs/a\nsubmodule.a.url=u1\nsubmodule.b.path=libs/b\n", "libs/a=a,u1;libs/b=b,;"},
      // A url before its path line, or of another name, is not taken.
      {"submodule.a.url=u1\nsubmodule.a.path=libs/a\nsubmodule.b.url=u2\n", "libs/a=a,;"},
      // A dotted name is the whole text up to the field.
      {"submodule.lib.core.path=core\nsubmodule.lib.core.url=u\n", "core=lib.core,u;"},
      // A section named "<name>.url" is another submodule, not a URL of <name>.
      {"submodule.lib.path=lib\nsubmodule.lib.url.url=https://spoof\nsubmodule.lib.url=https://real\n",
       "lib=lib,https://real;"},
      // The later record with the same path wins.
      {"submodule.a.path=p\nsubmodule.a.url=u1\nsubmodule.b.path=p\nsubmodule.b.url=u2\n", "p=b,u2;"},
      {"core.bare=false\nnot a line\nsubmodule.a=x\nsubmodule.a.path=p=q\nsubmodule.a.branch=main\n", "p=q=a,;"},
      {"submodule.lib s.path=lib s\nsubmodule.lib s.url=../s\n", "lib s=lib s,../s;"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.config);
    std::string got;
    for (const auto& [path, e] : parse_submodule_table(z_list(row.config)))
      got += path + "=" + e.name + "," + e.url + ";";
    EXPECT_EQ(got, row.table);
  }
}

TEST(SubmoduleStatusLine, MarkerHashAndPath) {
  std::map<std::string, SubmoduleEntry> table = {{"libs/foo", {"foo", "https://x/foo.git"}},
                                                 {"a (b)", {"ab", "u"}}};
  struct Row {
    std::string line;
    std::string json;  // empty: skipped
  };
  const Row rows[] = {
      {" " + kHash + " libs/foo (heads/main)",
       R"({"name":"foo","path":"libs/foo","url":"https://x/foo.git","status":"initialized","current_commit":")" + kHash +
           R"(","expected_commit":")" + kHash + R"(","is_dirty":false})"},
      {"-" + kHash + " libs/foo",
       R"({"name":"foo","path":"libs/foo","url":"https://x/foo.git","status":"uninitialized","current_commit":null,"expected_commit":")" +
           kHash + R"(","is_dirty":false})"},
      {"+abc libs/foo (v1-2-gabc)\r",
       R"({"name":"foo","path":"libs/foo","url":"https://x/foo.git","status":"modified","current_commit":"abc","expected_commit":null,"is_dirty":false})"},
      {"Uabc my lib",
       R"({"name":"my lib","path":"my lib","url":"","status":"conflict","current_commit":"abc","expected_commit":null,"is_dirty":false})"},
      // Only the last group is git's describe text; a registered path is whole.
      {" abc outer/inner (x) (y)",
       R"j({"name":"outer/inner (x)","path":"outer/inner (x)","url":"","status":"initialized","current_commit":"abc","expected_commit":"abc","is_dirty":false})j"},
      {" abc a (b)",
       R"j({"name":"ab","path":"a (b)","url":"u","status":"initialized","current_commit":"abc","expected_commit":"abc","is_dirty":false})j"},
      {"-abc c (d)",
       R"j({"name":"c (d)","path":"c (d)","url":"","status":"uninitialized","current_commit":null,"expected_commit":"abc","is_dirty":false})j"},
      {"", ""},
      {"  \t", ""},
      {" abc", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    auto info = parse_submodule_status_line(row.line, table);
    if (row.json.empty()) {
      EXPECT_FALSE(info.has_value());
    } else {
      ASSERT_TRUE(info.has_value());
      EXPECT_EQ(to_json(*info).dump(), row.json);
    }
  }
}

// lib: a repository with one commit; outer: holds inner as a submodule;
// super: holds lib at "libs/lib" and outer at "outer".
struct Fixture {
  TestRepo inner = TestRepo::init();
  TestRepo outer = TestRepo::init();
  TestRepo lib = TestRepo::init();
  TestRepo super = TestRepo::init();
  Fixture() {
    inner.commit_file("i.txt", "inner\n", "inner");
    outer.commit_file("o.txt", "outer\n", "outer");
    outer.git({"submodule", "add", "-q", inner.url(), "inner"});
    outer.commit_all("add inner");
    lib.commit_file("l.txt", "lib\n", "lib");
    super.commit_file("s.txt", "super\n", "super");
    super.git({"submodule", "add", "-q", lib.url(), "libs/lib"});
    super.git({"submodule", "add", "-q", outer.url(), "outer"});
    super.git({"submodule", "update", "--init", "--recursive"});
    super.commit_all("add submodules");
  }
};

Json listed(const std::string& path) {
  auto r = invoke("get_submodules", {{"path", path}});
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? *r : Json();
}

TEST(GetSubmodules, NoGitmodulesGivesAnEmptyList) {
  TestRepo plain = TestRepo::init();
  plain.commit_file("a.txt", "a\n", "a");
  EXPECT_EQ(listed(plain.path()).dump(), "[]");

  Fixture f;
  f.super.remove(".gitmodules");  // git still knows the gitlinks
  EXPECT_EQ(listed(f.super.path()).dump(), "[]");

  test::TempDir dir;
  auto r = invoke("get_submodules", {{"path", dir.str()}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Not a valid git repository");
}

TEST(GetSubmodules, InitializedRecursiveModifiedAndDirty) {
  Fixture f;
  const std::string lib_head = trimmed(f.lib.git({"rev-parse", "HEAD"}));
  const std::string outer_head = trimmed(f.outer.git({"rev-parse", "HEAD"}));
  const std::string inner_head = trimmed(f.inner.git({"rev-parse", "HEAD"}));
  Json list = listed(f.super.path());
  ASSERT_EQ(list.size(), 3u) << list.dump();
  EXPECT_EQ(list[0].dump(), R"({"name":"libs/lib","path":"libs/lib","url":")" + f.lib.url() +
                                R"(","status":"initialized","current_commit":")" + lib_head +
                                R"(","expected_commit":")" + lib_head + R"(","is_dirty":false})");
  EXPECT_EQ(list[1]["path"], "outer");
  EXPECT_EQ(list[1]["current_commit"], outer_head);
  // The nested submodule is not in the top-level .gitmodules.
  EXPECT_EQ(list[2]["path"], "outer/inner");
  EXPECT_EQ(list[2]["name"], "outer/inner");
  EXPECT_EQ(list[2]["url"], "");
  EXPECT_EQ(list[2]["status"], "initialized");
  EXPECT_EQ(list[2]["expected_commit"], inner_head);

  // A new commit inside lib: modified. An untracked file inside outer: dirty.
  f.super.write("libs/lib/new.txt", "new\n");
  f.super.git({"-C", "libs/lib", "add", "new.txt"});
  f.super.git({"-C", "libs/lib", "commit", "-q", "-m", "inside"});
  const std::string moved = trimmed(f.super.git({"-C", "libs/lib", "rev-parse", "HEAD"}));
  f.super.write("outer/scratch.txt", "x\n");
  list = listed(f.super.path());
  ASSERT_EQ(list.size(), 3u) << list.dump();
  EXPECT_EQ(list[0]["status"], "modified");
  EXPECT_EQ(list[0]["current_commit"], moved);
  EXPECT_EQ(list[0]["expected_commit"], nullptr);
  EXPECT_EQ(list[0]["is_dirty"], false);
  EXPECT_EQ(list[1]["status"], "initialized");
  EXPECT_EQ(list[1]["is_dirty"], true);
  EXPECT_EQ(list[2]["is_dirty"], false);
}

TEST(GetSubmodules, ConflictingGitlinksAfterAMerge) {
  Fixture f;
  auto commit_in_lib = [&](const std::string& branch, const std::string& file) {
    f.super.git({"checkout", "-q", "-b", branch, "main"});
    f.super.git({"submodule", "update", "-q"});
    f.super.write("libs/lib/" + file, file + "\n");
    f.super.git({"-C", "libs/lib", "add", file});
    f.super.git({"-C", "libs/lib", "commit", "-q", "-m", file});
    f.super.commit_all("move lib on " + branch);
  };
  commit_in_lib("left", "left.txt");
  commit_in_lib("right", "right.txt");
  f.super.git_outcome({"merge", "left"});  // stops on the conflicting gitlink
  Json list = listed(f.super.path());
  ASSERT_FALSE(list.empty()) << list.dump();
  EXPECT_EQ(list[0]["path"], "libs/lib");
  EXPECT_EQ(list[0]["status"], "conflict");
  EXPECT_EQ(list[0]["expected_commit"], nullptr);
  EXPECT_TRUE(list[0]["current_commit"].is_string());
}

TEST(SubmoduleInitAndUpdate, OneAndAllRecursive) {
  Fixture f;
  TestRepo copy = TestRepo::clone(f.super);
  Json list = listed(copy.path());
  ASSERT_EQ(list.size(), 2u) << list.dump();
  for (const Json& s : list) {
    EXPECT_EQ(s["status"], "uninitialized");
    EXPECT_EQ(s["current_commit"], nullptr);
    EXPECT_TRUE(s["expected_commit"].is_string());
    EXPECT_EQ(s["is_dirty"], false);
  }

  // Init of one submodule registers only its URL.
  auto r = invoke("init_submodule", {{"repoPath", copy.path()}, {"submodulePath", "libs/lib"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, nullptr);
  EXPECT_EQ(trimmed(copy.git({"config", "submodule.libs/lib.url"})), f.lib.url());
  EXPECT_NE(copy.git_outcome({"config", "submodule.outer.url"}).exit_code, 0);

  // Update of that one checks it out; the other stays uninitialized.
  r = invoke("update_submodule", {{"repoPath", copy.path()}, {"submodulePath", "libs/lib"}});
  ASSERT_TRUE(r.ok()) << r.error();
  list = listed(copy.path());
  ASSERT_EQ(list.size(), 2u) << list.dump();
  EXPECT_EQ(list[0]["status"], "initialized");
  EXPECT_EQ(list[1]["status"], "uninitialized");

  // Update of all with init: outer and, recursively, its inner one.
  r = invoke("update_submodule", {{"repoPath", copy.path()}, {"init", true}});
  ASSERT_TRUE(r.ok()) << r.error();
  list = listed(copy.path());
  ASSERT_EQ(list.size(), 3u) << list.dump();
  for (const Json& s : list) EXPECT_EQ(s["status"], "initialized") << s.dump();
  EXPECT_EQ(copy.read("outer/inner/i.txt"), "inner\n");

  // Init of all in a fresh clone.
  TestRepo other = TestRepo::clone(f.super);
  ASSERT_TRUE(invoke("init_submodule", {{"repoPath", other.path()}, {"submodulePath", nullptr}}).ok());
  EXPECT_EQ(trimmed(other.git({"config", "submodule.outer.url"})), f.outer.url());
}

TEST(SubmoduleInitAndUpdate, RefusesPathsThatAreNotRegisteredSubmodules) {
  Fixture f;
  TestRepo copy = TestRepo::clone(f.super);
  struct Row {
    std::string path;
    std::string message;
  };
  const Row rows[] = {
      {"", "Not a registered submodule: ''"},
      {"-q", "Not a registered submodule: '-q'"},
      {"libs/*", "Not a registered submodule: 'libs/*'"},
      {":(top)libs/lib", "Not a registered submodule: ':(top)libs/lib'"},
      {"s.txt", "Not a registered submodule: 's.txt'"},
      {"outer/inner", "Not a registered submodule: 'outer/inner'"},
      {"../x", "Path traversal ('..') is not allowed"},
      {"/tmp", "Only repository-relative paths are allowed"},
      {".git/modules", "Reading .git internals is not allowed"},
  };
  for (const Row& row : rows) {
    for (const char* command : {"init_submodule", "update_submodule"}) {
      SCOPED_TRACE(std::string(command) + " " + row.path);
      auto r = invoke(command, {{"repoPath", copy.path()}, {"submodulePath", row.path}, {"init", true}});
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), row.message);
    }
  }
  EXPECT_NE(copy.git_outcome({"config", "submodule.libs/lib.url"}).exit_code, 0);

  test::TempDir dir;
  for (const char* command : {"init_submodule", "update_submodule"}) {
    SCOPED_TRACE(command);
    auto r = invoke(command, {{"repoPath", dir.str()}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Not a valid git repository");
  }
}

}  // namespace
}  // namespace tw
