#include "git/runner.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/temp_repo.hpp"
#include "support/test_env.hpp"

namespace tw {
namespace {
using test::TestRepo;

TEST(RunGit, SuccessIsStandardOutputUntrimmedWarningsIgnored) {
  TestRepo repo = TestRepo::init();
  repo.commit_file("a.txt", "a\n", "one");
  // `checkout -q` of the current branch succeeds; `rev-parse` prints a line.
  auto out = run_git(repo.path(), {"rev-parse", "--abbrev-ref", "HEAD"});
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(*out, "main\n");
}

TEST(RunGit, FailureIsGitsEnglishMessageWhateverTheLocale) {
  TestRepo repo = TestRepo::init();
  struct Row {
    std::optional<std::string> lang, lc_all, language;
  };
  // The last is French on a Debian git (C.UTF-8 honours LANGUAGE).
  const Row rows[] = {{"de_DE.UTF-8", "de_DE.UTF-8", std::nullopt}, {"de_DE.UTF-8", "C.UTF-8", "fr"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lc_all.value_or("") + " " + row.language.value_or(""));
    test::ScopedEnv lang("LANG", row.lang), lc_all("LC_ALL", row.lc_all), language("LANGUAGE", row.language);
    auto out = run_git(repo.path(), {"rev-parse", "--verify", "no-such-rev"});
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), "fatal: Needed a single revision");
  }
}

TEST(RunGit, FailureMessageOrder) {
  auto outcome = [](std::string out, std::string err, ProcessOutcome::End end, int code) {
    ProcessOutcome o;
    o.out = std::move(out);
    o.err = std::move(err);
    o.end = end;
    o.exit_code = code;
    return o;
  };
  using E = ProcessOutcome::End;
  GitArgs args{"status", "--porcelain"};
  EXPECT_EQ(git_failure_message(outcome("out", "  err \n", E::exited, 1), args), "err");
  EXPECT_EQ(git_failure_message(outcome("word\n", " \n\n ", E::exited, 1), args), "word");
  EXPECT_EQ(git_failure_message(outcome("", "", E::exited, 128), args),
            "git status --porcelain failed with exit code Some(128)");
  ProcessOutcome killed = outcome("", "", E::signaled, -1);
  killed.signal = 9;
  EXPECT_EQ(git_failure_message(killed, args), "git status --porcelain was ended by signal 9 (Killed)");
  killed.err = "partial\n";
  EXPECT_EQ(git_failure_message(killed, args), "partial\ngit status --porcelain was ended by signal 9 (Killed)");
  EXPECT_EQ(git_failure_message(outcome("", "", E::exited, 128), args, false), "git status --porcelain failed");
}

TEST(RunGit, InvalidUtf8ReplacedTrailingNewlinesKept) {
  TestRepo repo = TestRepo::init();
  repo.commit_file("a.txt", "x\xFFy\n\n", "one");
  auto out = run_git(repo.path(), {"show", "HEAD:a.txt"});
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(*out, "x\xEF\xBF\xBDy\n\n");
}

TEST(RunGit, InheritedRepositoryVariablesDoNotRedirectGit) {
  TestRepo target = TestRepo::init();
  target.commit_file("a.txt", "a", "target commit");
  TestRepo other = TestRepo::init();
  other.commit_file("b.txt", "b", "other commit");
  setenv("GIT_DIR", (other.path() + "/.git").c_str(), 1);
  setenv("GIT_INDEX_FILE", (other.path() + "/.git/index").c_str(), 1);
  auto out = run_git(target.path(), {"log", "-1", "--format=%s"});
  unsetenv("GIT_DIR");
  unsetenv("GIT_INDEX_FILE");
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(*out, "target commit\n");
}

TEST(RunGit, CredentialPromptFailsInsteadOfHanging) {
  // An http remote that asks for credentials: with no terminal and prompts
  // off, git must give up at once. A closed local port answers quickly.
  TestRepo repo = TestRepo::init();
  auto out = run_git(repo.path(), {"ls-remote", "http://127.0.0.1:9/none.git"});
  ASSERT_FALSE(out.ok());
}

TEST(RunGit, StartFailureTexts) {
  const char* old = getenv("PATH");
  std::string saved = old ? old : "";
  setenv("PATH", "/nonexistent", 1);
  auto a = run_git("/tmp", {"status"});
  auto b = run_git_raw("/tmp", {"status"});
  setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error(), "Failed to execute git: No such file or directory (os error 2)");
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error(), "Failed to run git: No such file or directory (os error 2)");
}

TEST(RunGitRaw, HandsBackBytesAndStatusWithoutJudging) {
  TestRepo repo = TestRepo::init();
  repo.commit_file("bin", std::string("\0\xFF", 2), "one");
  auto out = run_git_raw(repo.path(), {"cat-file", "blob", "HEAD:bin"});
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->out, std::string("\0\xFF", 2));
  auto missing = run_git_raw(repo.path(), {"cat-file", "blob", "HEAD:nope"});
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->exit_code, 128);
}

TEST(RunGit, RunsThatChangeTheRepositoryAreToldApart) {
  // Those are left to finish when the program ends; the reads end with it.
  struct Row {
    GitArgs args;
    bool changes;
  };
  const Row rows[] = {
      {{"log", "--format=%H"}, false},
      {{"-c", "x.y=z", "status", "--porcelain"}, false},
      {{"branch", "--show-current"}, false},
      {{"branch"}, false},
      {{"branch", "-m", "a", "b"}, true},
      {{"tag", "-l"}, false},
      {{"tag", "-d", "v1"}, true},
      {{"stash", "list"}, false},
      {{"stash", "pop", "stash@{0}"}, true},
      {{"config", "user.name"}, false},
      {{"config", "-z", "--file", "-", "--get-regexp", "^submodule"}, false},
      {{"config", "user.name", "A"}, true},
      {{"config", "--unset", "user.name"}, true},
      {{"symbolic-ref", "-q", "HEAD"}, false},
      {{"symbolic-ref", "HEAD", "refs/heads/x"}, true},
      {{"lfs", "locks"}, false},
      {{"lfs", "pull"}, true},
      {{"rebase", "main"}, true},
      {{"rebase", "--continue"}, true},
      {{"merge", "side"}, true},
      {{"commit", "-m", "x"}, true},
      {{"push"}, true},
      {{"some-new-subcommand"}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.front() + (row.args.size() > 1 ? " " + row.args[1] : ""));
    EXPECT_EQ(changes_repository(row.args), row.changes);
  }
}

TEST(RunGit, StandardInputIsFed) {
  TestRepo repo = TestRepo::init();
  auto out = run_git_input(repo.path(), {"hash-object", "--stdin"}, "hello\n");
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(*out, "ce013625030ba8dba906f756967f9e9ca394464a\n");
}

}  // namespace
}  // namespace tw
