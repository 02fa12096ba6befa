/*
 * Runs the merge, rebase, cherry-pick, revert and reset commands against temporary git
 * repositories and checks both the reply and what git is left with. A test builds a history
 * through TestRepo, calls a command by name with JSON arguments through invoke, then reads the
 * repository back with trimmed and the in-progress flags with state. Success gives git's text or
 * null; an error starting with "CONFLICT: " means a run has stopped and can be continued or
 * aborted; other errors carry no such mark. Tests share no repository, so a run left half finished
 * in one cannot affect another.
 */
#include "commands/git/integration.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/invoke_path.hpp"
#include "support/processes.hpp"
#include "support/temp_repo.hpp"
#include "support/test_env.hpp"

namespace tw {
namespace {
using test::invoke;
using test::TempDir;
using test::TestRepo;

// Strips the newlines at the end of git's output so that it can be compared with a bare value.
// Newlines between lines stay, so a log of several commits still compares as "feat 3\nfeat 2\nfeat
// 1".
std::string trimmed(const TestRepo& repo, const std::vector<std::string>& args) {
  std::string s = repo.git(args);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Uses EXPECT rather than ASSERT because ASSERT returns without a value and so cannot stand in a
// function that returns Json. A failed call is recorded and gives an empty Json.
Json state(const TestRepo& repo) {
  auto r = invoke("get_repo_state", {{"path", repo.path()}});
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? *r : Json();
}

// With a start position of 0, rfind can match only at the very beginning, so the rest of a long
// message is not searched.
bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

TEST(MergeBranch, CleanMergeRepliesGitOutput) {
  TestRepo repo = TestRepo::init();
  repo.commit_file("a.txt", "a\n", "base");
  repo.git({"checkout", "-q", "-b", "side"});
  repo.commit_file("b.txt", "b\n", "side");
  repo.git({"checkout", "-q", "main"});
  // Gives main a commit of its own. Without it git would fast-forward to side, and there would be
  // neither a "Merge made by" line nor a merge commit to count.
  repo.commit_file("c.txt", "c\n", "main");

  auto r = invoke("merge_branch", {{"path", repo.path()}, {"branchName", "side"}});
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r->is_string());
  EXPECT_NE(r->get<std::string>().find("Merge made by"), std::string::npos) << *r;
  EXPECT_EQ(trimmed(repo, {"rev-list", "--count", "--merges", "HEAD"}), "1");
  EXPECT_TRUE(repo.exists("b.txt"));
}

// git puts the autostashed change back at the end of the merge or rebase,
// exits 0 when that conflicts and leaves the change in a stash entry: the
// reply says so instead of succeeding. The end may be the merge or rebase
// itself, or, after it stopped on a conflict, the command that finishes it:
// `rebase --continue`, or the commit that concludes the merge
// (MERGE_AUTOSTASH). A reset or a checkout that leaves such a merge does not
// even try: git moves the change into a new stash entry and exits 0. The
// user's language must not hide git's notice.
TEST(MergeAndRebase, AnAutostashThatConflictsIsReported) {
  struct Row {
    // The key is the name of the argument that carries the branch, since merge and rebase name it
    // differently. The text in done is how the final reply must begin.
    std::string command, key, setting, done;
    std::string finish;  // empty: the first command ends the run
    Json finish_args;
    bool put_back = true;  // false: git left the change in the stash untried
  };
  // The first two rows end in one command. The next two stop on a conflict and are finished
  // properly, by a continue and by a commit. The last two leave the stopped merge by a reset and
  // by a checkout, so git never tries to put the change back.
  const Row rows[] = {
      {"merge_branch", "branchName", "merge.autoStash", "The merge itself was done", "", {}},
      {"rebase_branch", "ontoBranch", "rebase.autoStash", "The rebase itself was done", "", {}},
      {"rebase_branch", "ontoBranch", "rebase.autoStash", "The rebase itself was done", "continue_rebase", {}},
      {"merge_branch", "branchName", "merge.autoStash", "The commit itself was made", "create_commit",
       {{"message", "merged"}}},
      {"merge_branch", "branchName", "merge.autoStash", "The reset itself was done", "reset_to_commit",
       {{"commitHash", "HEAD"}, {"mode", "hard"}}, false},
      {"merge_branch", "branchName", "merge.autoStash", "The checkout itself was done", "checkout_branch",
       {{"branchName", "other"}}, false},
  };
  // Set outside the loop so that the rows all run under the French preference, while the notices
  // expected below are git's English ones.
  const test::ScopedEnv language("LANGUAGE", "fr");
  const test::ScopedEnv lang("LANG", "C.UTF-8");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command + " " + row.finish);
    TestRepo repo = TestRepo::init();
    repo.write("a.txt", "base\n");
    repo.write("b.txt", "base\n");
    repo.commit_all("base");
    repo.git({"checkout", "-q", "-b", "side"});
    repo.write("a.txt", "theirs\n");
    repo.write("b.txt", "theirs\n");
    // Side changes both files. The change to b.txt is what the uncommitted edit will collide with;
    // the one to a.txt matters only where main changes that file too.
    const std::string theirs = repo.commit_all("side");
    repo.git({"checkout", "-q", "main"});
    // Where a command finishes the run, the run first stops on a.txt.
    if (!row.finish.empty()) repo.commit_file("a.txt", "main\n", "main");
    // Made at main's current tip, so checking it out later changes no file between the two commits
    // and cannot be refused for that reason.
    repo.git({"branch", "other"});
    repo.git({"config", row.setting, "true"});
    // Left uncommitted, so git has to stash it before it starts. The base was "base" and side has
    // "theirs", so putting "mine" back on top of side's version must conflict.
    repo.write("b.txt", "mine\n");

    auto r = invoke(row.command, {{"path", repo.path()}, {row.key, "side"}});
    if (!row.finish.empty()) {
      ASSERT_FALSE(r.ok());
      // This first stop is an ordinary conflict on a.txt and must be marked as one, unlike the
      // final reply checked below.
      ASSERT_TRUE(starts_with(r.error(), "CONFLICT: ")) << r.error();
      repo.write("a.txt", "resolved\n");
      repo.git({"add", "a.txt"});
      // Works on a copy because the rows are const. The path is added here since the repository
      // exists only inside the loop.
      Json args = row.finish_args;
      args["path"] = repo.path();
      r = invoke(row.finish, args);
    }
    // From here r is the reply of the command that ended the run, whichever it was. It must be an
    // error although that command did its work, because the user's change is not back in place.
    ASSERT_FALSE(r.ok());
    const std::string how =
        row.put_back ? ", but putting your uncommitted changes back" : ", but your uncommitted changes were not put back";
    EXPECT_TRUE(starts_with(r.error(), row.done + how)) << r.error();
    // The reply has to name the stash entry, as that is where the user's change can now be found.
    EXPECT_NE(r.error().find("stash@{0}"), std::string::npos) << r.error();
    const char* notice =
        row.put_back ? "Applying autostash resulted in conflicts." : "Autostash exists; creating a new stash entry.";
    EXPECT_NE(r.error().find(notice), std::string::npos) << r.error();
    // Nothing to continue or abort: the interface must not offer it.
    EXPECT_EQ(r.error().find("CONFLICT"), std::string::npos) << r.error();
    // git's progress is written for a terminal; the message shows its end.
    EXPECT_EQ(r.error().find_first_of("\r\x1b"), std::string::npos) << r.error();
    // The run itself is over in all rows; only the stashed change is left to deal with.
    const Json now = state(repo);
    EXPECT_FALSE(now["merge_in_progress"].get<bool>());
    EXPECT_FALSE(now["rebase_in_progress"].get<bool>());
    if (row.finish.empty()) {
      // Main had no commit of its own in these rows, so both the merge and the rebase just move it
      // to side's commit.
      EXPECT_EQ(repo.head(), theirs);
    } else if (row.put_back) {
      // The continue or the commit must have recorded the resolution of a.txt, even though the
      // reply is an error.
      EXPECT_EQ(repo.git({"show", "HEAD:a.txt"}), "resolved\n");
    }
    if (row.put_back) {
      // Conflict markers in b.txt show that git did try to put the change back.
      EXPECT_NE(repo.read("b.txt").find("<<<<<<<"), std::string::npos);
    } else {
      EXPECT_EQ(repo.read("b.txt").find("mine"), std::string::npos);
    }
    // Compares the whole list, so there must be exactly one entry: the change is neither lost nor
    // stashed twice.
    EXPECT_EQ(trimmed(repo, {"stash", "list", "--format=%gs"}), "autostash");
    // The entry must hold the edit as the user wrote it, without conflict markers.
    EXPECT_EQ(repo.git({"show", "stash@{0}:b.txt"}), "mine\n");
  }
}

// Pins the whole conflict reply: the "CONFLICT: " mark, then git's own text, which has a "CONFLICT
// (content)" line of its own. The abort must then bring back both the commit and the file.
TEST(MergeBranch, ConflictIsMarkedAndAbortRestores) {
  TestRepo repo = TestRepo::diverged();
  std::string before = repo.head();

  auto r = invoke("merge_branch", {{"path", repo.path()}, {"branchName", "side"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "CONFLICT: Auto-merging a.txt\nCONFLICT (content): Merge conflict in a.txt\n"
            "Automatic merge failed; fix conflicts and then commit the result.");
  EXPECT_TRUE(state(repo)["merge_in_progress"].get<bool>());

  auto aborted = invoke("abort_merge", {{"path", repo.path()}});
  ASSERT_TRUE(aborted.ok()) << aborted.error();
  EXPECT_TRUE(aborted->is_null());
  EXPECT_FALSE(state(repo)["merge_in_progress"].get<bool>());
  EXPECT_EQ(repo.head(), before);
  EXPECT_EQ(repo.read("a.txt"), "main\n");

  // Nothing to abort: git's own message, never marked.
  auto again = invoke("abort_merge", {{"path", repo.path()}});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "fatal: There is no merge to abort (MERGE_HEAD missing).");
}

// Takes one conflicting rebase to each of its two ends, in separate repositories. Main's commit is
// replayed on top of side, and both changed a.txt.
TEST(RebaseBranch, ConflictContinueWithoutEditorAndAbort) {
  // Resolve and continue.
  {
    TestRepo repo = TestRepo::diverged();
    auto r = invoke("rebase_branch", {{"path", repo.path()}, {"ontoBranch", "side"}});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(starts_with(r.error(), "CONFLICT: ")) << r.error();
    EXPECT_NE(r.error().find("could not apply"), std::string::npos) << r.error();
    EXPECT_TRUE(state(repo)["rebase_in_progress"].get<bool>());

    // Still unmerged: git says "needs merge" on standard output.
    auto early = invoke("continue_rebase", {{"path", repo.path()}});
    // Continuing too early must be marked as a conflict again, so that the rebase can still be
    // continued or aborted after the refusal.
    ASSERT_FALSE(early.ok());
    EXPECT_TRUE(starts_with(early.error(), "CONFLICT: ")) << early.error();

    repo.write("a.txt", "resolved\n");
    repo.git({"add", "a.txt"});
    auto cont = invoke("continue_rebase", {{"path", repo.path()}});
    ASSERT_TRUE(cont.ok()) << cont.error();
    EXPECT_TRUE(cont->is_string());
    EXPECT_FALSE(state(repo)["rebase_in_progress"].get<bool>());
    // A rebase works on a detached HEAD, where this command prints nothing. Getting "main" back
    // shows that git returned to the branch at the end.
    EXPECT_EQ(trimmed(repo, {"branch", "--show-current"}), "main");
    // The history is now linear: main's commit, with its message kept, directly on top of side's.
    EXPECT_EQ(trimmed(repo, {"log", "-1", "--format=%s"}), "main");
    EXPECT_EQ(trimmed(repo, {"log", "-1", "--format=%s", "HEAD~1"}), "side");
    EXPECT_EQ(repo.read("a.txt"), "resolved\n");
  }
  // Abort.
  {
    TestRepo repo = TestRepo::diverged();
    std::string before = repo.head();
    ASSERT_FALSE(invoke("rebase_branch", {{"path", repo.path()}, {"ontoBranch", "side"}}).ok());
    auto aborted = invoke("abort_rebase", {{"path", repo.path()}});
    ASSERT_TRUE(aborted.ok()) << aborted.error();
    EXPECT_TRUE(aborted->is_null());
    EXPECT_FALSE(state(repo)["rebase_in_progress"].get<bool>());
    EXPECT_EQ(repo.head(), before);
  }
}

// Waits for a file to appear, up to an outer bound that only stops a hang.
bool wait_for_file(const std::filesystem::path& path) {
  // 6000 rounds of 10 ms make the bound about 60 seconds.
  for (int i = 0; i < 6000; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Interrupts a rebase of three commits during its first pick, in two ways, and checks that feat
// still has all three afterwards. The filter announces itself through one file and waits for
// another, so the moment of the interruption is fixed by files and not by timing.
TEST(RebaseBranch, AnEndInTheMiddleOfAPickLosesNoCommit) {
  // A slow filter gives the window: git waits inside its first pick (the
  // filter writes the pick's file) until the test lets it go on.
  struct Row {
    const char* name;
    bool program_killed;  // else git itself is ended, as by a power cut
  };
  const Row rows[] = {
      {"the program is killed: git is left to finish", true},
      {"git itself is ended: the continue says what was not applied", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TestRepo repo = TestRepo::init();
    repo.commit_file("base.txt", "base\n", "base");
    repo.git({"checkout", "-q", "-b", "feat"});
    // Committed, and feat checked out again, before the filter is configured, so that only the
    // rebase under test is held up by it.
    for (int i = 1; i <= 3; ++i)
      repo.commit_file("f" + std::to_string(i) + ".slow", "c" + std::to_string(i) + "\n", "feat " + std::to_string(i));
    repo.git({"checkout", "-q", "main"});
    repo.commit_file("m.txt", "m\n", "main 2");
    repo.git({"checkout", "-q", "feat"});
    const std::string before = repo.head();

    TempDir gate;
    // The file entered says that the filter is running, go releases it, and git.pid tells the test
    // which process to signal.
    const auto entered = gate.path() / "entered", go = gate.path() / "go", git_pid = gate.path() / "git.pid";
    const auto filter = gate.path() / "slow-filter";
    // $PPID is the process that started the filter. It is written before entered is created, so
    // once entered exists the number can be read. The loop gives up after 3000 sleeps of 0.02 s,
    // about 60 seconds, so a failed test leaves no filter waiting forever. The final cat passes
    // the content through unchanged.
    std::ofstream(filter) << "#!/bin/sh\n"
                          << "echo $PPID > '" << git_pid.string() << "'\n"
                          << "touch '" << entered.string() << "'\n"
                          << "i=0; while [ ! -e '" << go.string() << "' ] && [ $i -lt 3000 ]; do sleep 0.02; "
                          << "i=$((i+1)); done\n"
                          << "exec cat\n";
    ::chmod(filter.c_str(), 0755);
    // A smudge filter runs when git writes a file into the working tree, which is what a pick of a
    // .slow file does.
    repo.git({"config", "filter.slow.smudge", filter.string()});
    std::filesystem::create_directories(std::filesystem::path(repo.path()) / ".git" / "info");
    // Attributes under .git/info apply without a tracked or untracked file in the working tree, so
    // the rebase sees a clean repository.
    repo.write(".git/info/attributes", "*.slow filter=slow\n");

    // The command blocks until the rebase ends, so it runs on a second thread while this one waits
    // for the filter and sends the signal.
    std::thread driver([&] {
      ProcessRequest app;
      app.argv = {test::invoke_path(), "rebase_branch", Json{{"path", repo.path()}, {"ontoBranch", "main"}}.dump()};
      (void)run_process(app);
    });
    // From here git is known to be inside its first pick, as the filter has started and go does
    // not exist yet.
    ASSERT_TRUE(wait_for_file(entered));
    pid_t git = -1;
    std::ifstream(git_pid) >> git;
    // A missing file leaves -1 and unreadable text gives 0. Passed to kill, -1 would signal every
    // process it may and 0 the test's own group, so neither may get through.
    ASSERT_GT(git, 1);
    if (row.program_killed) {
      // Searches upwards from git for the program that started it, as there may be processes in
      // between.
      const pid_t app = test::ancestor_named(git, "tarnwell-invoke");
      ASSERT_GT(app, 1);
      // SIGKILL cannot be caught, so the program gets no chance to stop git or tidy up on its way
      // out.
      ASSERT_EQ(::kill(app, SIGKILL), 0);
    } else {
      ASSERT_EQ(::kill(git, SIGTERM), 0);
    }
    // Joining before go is created means the command is over while the filter still waits, so
    // whatever git does afterwards it does without the program.
    driver.join();
    // Only the existence of the file matters to the filter, so it stays empty.
    std::ofstream(go).flush();
    // The state may be read only once git has ended. Earlier, a rebase that is still finishing
    // would look like one that was cut off.
    ASSERT_TRUE(test::wait_until_gone(git));

    // Branches on what git really left behind; the first check in each branch then confirms that
    // this is the outcome the row expects.
    if (state(repo)["rebase_in_progress"].get<bool>()) {
      EXPECT_FALSE(row.program_killed) << "git was cut off";
      auto continued = invoke("continue_rebase", {{"path", repo.path()}});
      ASSERT_FALSE(continued.ok()) << "continued without the commit being applied";
      // The message must name the commit that was not applied. The first pick was interrupted, so
      // that is "feat 1".
      EXPECT_NE(continued.error().find("(feat 1)"), std::string::npos) << continued.error();
      EXPECT_NE(continued.error().find("not on the rebased branch"), std::string::npos) << continued.error();
      // Nothing was done: the branch comes back whole.
      auto aborted = invoke("abort_rebase", {{"path", repo.path()}});
      ASSERT_TRUE(aborted.ok()) << aborted.error();
      EXPECT_EQ(repo.head(), before);
    } else {
      EXPECT_TRUE(row.program_killed) << "git was not cut off";
      // The common ancestor of feat and main is now main's tip, which means feat was moved on top
      // of "main 2".
      EXPECT_EQ(trimmed(repo, {"merge-base", "feat", "main"}), trimmed(repo, {"rev-parse", "main"}));
    }
    // Holds for both outcomes, whether rebased or aborted: the same three commits, newest first,
    // with none missing or doubled.
    EXPECT_EQ(trimmed(repo, {"log", "--format=%s", "main..feat"}), "feat 3\nfeat 2\nfeat 1");
  }
}

// A merge has two parents, so git must be told which one to compare with. The merge is made on
// integration, which makes integration parent 1 and feature parent 2.
TEST(CherryPick, MergeCommitNeedsMainline) {
  TestRepo repo = TestRepo::init();
  repo.commit_file("a.txt", "a\n", "base");
  repo.git({"checkout", "-q", "-b", "feature"});
  repo.commit_file("f.txt", "f\n", "feature work");
  repo.git({"checkout", "-q", "-b", "integration", "main"});
  repo.commit_file("i.txt", "i\n", "integration work");
  repo.git({"merge", "-q", "--no-edit", "--no-ff", "feature"});
  std::string merge = repo.head();
  repo.git({"checkout", "-q", "main"});

  auto refused = invoke("cherry_pick", {{"path", repo.path()}, {"commitHash", merge}});
  ASSERT_FALSE(refused.ok());
  // Git's own refusal must come first in the reply, without a conflict mark, because no pick was
  // started.
  EXPECT_EQ(refused.error().rfind("error: commit " + merge + " is a merge but no -m option was given.", 0), 0u)
      << refused.error();

  auto picked = invoke("cherry_pick", {{"path", repo.path()}, {"commitHash", merge}, {"mainline", 2}});
  ASSERT_TRUE(picked.ok()) << picked.error();
  EXPECT_TRUE(picked->is_string());
  // Relative to its second parent (feature), the merge brought i.txt.
  EXPECT_TRUE(repo.exists("i.txt"));
  // The file f.txt is already in parent 2, so it is not part of the difference that gets picked.
  EXPECT_FALSE(repo.exists("f.txt"));

  // Parents are numbered from 1, so 0 must be refused and not treated as if no mainline had been
  // given.
  auto zero = invoke("cherry_pick", {{"path", repo.path()}, {"commitHash", merge}, {"mainline", 0}});
  ASSERT_FALSE(zero.ok());
  EXPECT_EQ(zero.error().find("CONFLICT"), std::string::npos) << zero.error();
}

// Stops the same conflicting pick twice, once to resolve it and once to abort it.
TEST(CherryPick, ConflictContinueAndAbort) {
  for (bool resolve : {true, false}) {
    SCOPED_TRACE(resolve ? "continue" : "abort");
    TestRepo repo = TestRepo::diverged();
    std::string before = repo.head();
    auto r = invoke("cherry_pick", {{"path", repo.path()}, {"commitHash", "side"}});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(starts_with(r.error(), "CONFLICT: ")) << r.error();
    EXPECT_TRUE(state(repo)["cherry_pick_in_progress"].get<bool>());
    if (resolve) {
      repo.write("a.txt", "both\n");
      repo.git({"add", "a.txt"});
      auto cont = invoke("continue_cherry_pick", {{"path", repo.path()}});
      ASSERT_TRUE(cont.ok()) << cont.error();
      // The continue keeps the picked commit's message without asking for one, and the new commit
      // sits directly on the old tip.
      EXPECT_EQ(trimmed(repo, {"log", "-1", "--format=%s"}), "side");
      EXPECT_EQ(trimmed(repo, {"rev-parse", "HEAD~1"}), before);
    } else {
      auto aborted = invoke("abort_cherry_pick", {{"path", repo.path()}});
      ASSERT_TRUE(aborted.ok()) << aborted.error();
      EXPECT_TRUE(aborted->is_null());
      EXPECT_EQ(repo.head(), before);
    }
    EXPECT_FALSE(state(repo)["cherry_pick_in_progress"].get<bool>());
  }
}

// Covers a revert that goes through with git's default message and one that stops on a conflict
// and is aborted.
TEST(RevertCommit, RevertsWithoutEditorOrStopsMarked) {
  TestRepo repo = TestRepo::init();
  repo.commit_file("a.txt", "one\n", "one");
  std::string two = repo.commit_file("b.txt", "b\n", "add b");
  repo.commit_file("a.txt", "two\n", "two");

  auto r = invoke("revert_commit", {{"path", repo.path()}, {"commitHash", two}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->is_string());
  EXPECT_FALSE(repo.exists("b.txt"));
  EXPECT_EQ(trimmed(repo, {"log", "-1", "--format=%s"}), "Revert \"add b\"");

  // Reverting "two" after a.txt changed again conflicts.
  std::string a_two = trimmed(repo, {"rev-parse", "HEAD~1"});
  // HEAD was the revert of "add b", so HEAD~1 was "two"; it had to be read before this commit
  // moved HEAD. Undoing "two" means going from "two" back to "one", but a.txt now says "three", so
  // git cannot apply it.
  repo.commit_file("a.txt", "three\n", "three");
  std::string before = repo.head();
  auto stopped = invoke("revert_commit", {{"path", repo.path()}, {"commitHash", a_two}});
  ASSERT_FALSE(stopped.ok());
  EXPECT_TRUE(starts_with(stopped.error(), "CONFLICT: ")) << stopped.error();
  EXPECT_TRUE(state(repo)["revert_in_progress"].get<bool>());
  auto aborted = invoke("abort_revert", {{"path", repo.path()}});
  ASSERT_TRUE(aborted.ok()) << aborted.error();
  EXPECT_TRUE(aborted->is_null());
  EXPECT_FALSE(state(repo)["revert_in_progress"].get<bool>());
  EXPECT_EQ(repo.head(), before);
}

// The merge is made on main, so mainline 1 keeps main's side and undoes what feature brought:
// f.txt goes and m.txt stays.
TEST(RevertCommit, MergeCommitWithMainline) {
  TestRepo repo = TestRepo::init();
  repo.commit_file("a.txt", "a\n", "base");
  repo.git({"checkout", "-q", "-b", "feature"});
  repo.commit_file("f.txt", "f\n", "feature");
  repo.git({"checkout", "-q", "main"});
  repo.commit_file("m.txt", "m\n", "main");
  repo.git({"merge", "-q", "--no-edit", "feature"});

  auto r = invoke("revert_commit", {{"path", repo.path()}, {"commitHash", "HEAD"}, {"mainline", 1}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(repo.exists("f.txt"));
  EXPECT_TRUE(repo.exists("m.txt"));
}

TEST(ResetToCommit, EachModeKeepsWhatItShould) {
  struct Row {
    std::string mode;
    // Whether the second commit's change is still in the index, and whether it is still in the
    // working file.
    bool staged_kept, file_kept;
  };
  // Soft moves only the branch, mixed also resets the index, and hard resets the file as well.
  const Row rows[] = {{"soft", true, true}, {"mixed", false, true}, {"hard", false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    TestRepo repo = TestRepo::init();
    std::string first = repo.commit_file("a.txt", "one\n", "one");
    repo.commit_file("a.txt", "two\n", "two");

    auto r = invoke("reset_to_commit", {{"path", repo.path()}, {"commitHash", first}, {"mode", row.mode}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->is_null());
    EXPECT_EQ(repo.head(), first);
    EXPECT_EQ(repo.read("a.txt"), row.file_kept ? "two\n" : "one\n");
    // Compares the index with the new HEAD, so a.txt is listed only if the index still holds
    // "two".
    std::string staged = repo.git({"diff", "--cached", "--name-only"});
    EXPECT_EQ(staged, row.staged_kept ? "a.txt\n" : "");
  }
}

TEST(ResetToCommit, RefusalsComeBeforeGit) {
  TestRepo repo = TestRepo::init();
  repo.commit_file("a.txt", "one\n", "one");
  struct Row {
    std::string commit, mode, error;
  };
  // Modes are matched exactly, so "Hard" is refused, and so is "keep", although git has such a
  // mode. The row with both arguments bad shows that the revision is checked before the mode.
  const Row rows[] = {
      {"HEAD", "Hard", "Invalid reset mode: Hard. Use soft, mixed, or hard."},
      {"HEAD", "", "Invalid reset mode: . Use soft, mixed, or hard."},
      {"HEAD", "keep", "Invalid reset mode: keep. Use soft, mixed, or hard."},
      {"-x", "hard", "Invalid revision '-x'"},
      {"-x", "Hard", "Invalid revision '-x'"},
      {"", "soft", "Invalid revision ''"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.commit + " " + row.mode);
    auto r = invoke("reset_to_commit", {{"path", repo.path()}, {"commitHash", row.commit}, {"mode", row.mode}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), row.error);
  }
}

TEST(ResetToCommit, FileNameIsNeverTakenForAPath) {
  // Without "--" git would reset only the index entry of a.txt and succeed.
  TestRepo repo = TestRepo::init();
  repo.commit_file("a.txt", "one\n", "one");
  std::string head = repo.head();
  // A staged change makes the difference visible: a reset of the path a.txt would take it out of
  // the index.
  repo.write("a.txt", "staged\n");
  repo.git({"add", "a.txt"});

  auto r = invoke("reset_to_commit", {{"path", repo.path()}, {"commitHash", "a.txt"}, {"mode", "mixed"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "fatal: Failed to resolve 'a.txt' as a valid revision.");
  // The edit is still staged, so the name was tried as a revision only.
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "a.txt\n");
  EXPECT_EQ(repo.head(), head);
}

// Bad arguments must be answered with fixed messages and leave the repository as it was. A name
// starting with a dash, such as "--no-ff", could otherwise reach git as an option.
TEST(MergeTypeCommands, RefuseBadArgumentsBeforeGit) {
  TestRepo repo = TestRepo::diverged();
  TempDir not_repo;
  struct Row {
    std::string command;
    Json args;
    std::string error;
  };
  // A newline in a name is shown escaped in the message, which keeps the error on one line. The
  // last row has a bad revision and a bad mode too, yet reports the repository, so that check
  // comes first.
  const Row rows[] = {
      {"merge_branch", {{"path", repo.path()}, {"branchName", "--no-ff"}}, "Invalid revision '--no-ff'"},
      {"merge_branch", {{"path", repo.path()}, {"branchName", "side\nx"}}, "Invalid revision 'side\\nx'"},
      {"rebase_branch", {{"path", repo.path()}, {"ontoBranch", "-i"}}, "Invalid revision '-i'"},
      {"cherry_pick", {{"path", repo.path()}, {"commitHash", ""}}, "Invalid revision ''"},
      {"revert_commit", {{"path", repo.path()}, {"commitHash", "--abort"}}, "Invalid revision '--abort'"},
      {"merge_branch", {{"path", not_repo.str()}, {"branchName", "side"}}, "Not a valid git repository"},
      {"abort_rebase", {{"path", not_repo.str()}}, "Not a valid git repository"},
      {"continue_cherry_pick", {{"path", not_repo.str()}}, "Not a valid git repository"},
      {"reset_to_commit", {{"path", not_repo.str()}, {"commitHash", "-x"}, {"mode", "x"}},
       "Not a valid git repository"},
  };
  std::string head = repo.head();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command + " " + row.args.dump());
    auto r = invoke(row.command, row.args);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), row.error);
  }
  // Checked once after all rows: none of them moved the branch or started a merge.
  EXPECT_EQ(repo.head(), head);
  EXPECT_EQ(state(repo)["merge_in_progress"].get<bool>(), false);
}

// An uncommitted edit makes git refuse before it starts. Nothing is in progress then, so the
// replies must begin with git's own error and not with the conflict mark.
TEST(MergeTypeCommands, OtherRefusalsAreUnmarked) {
  TestRepo repo = TestRepo::diverged();
  repo.write("a.txt", "local edit\n");
  auto rebase = invoke("rebase_branch", {{"path", repo.path()}, {"ontoBranch", "side"}});
  ASSERT_FALSE(rebase.ok());
  EXPECT_TRUE(starts_with(rebase.error(), "error: cannot rebase: You have unstaged changes.")) << rebase.error();

  auto merge = invoke("merge_branch", {{"path", repo.path()}, {"branchName", "side"}});
  ASSERT_FALSE(merge.ok());
  EXPECT_TRUE(starts_with(merge.error(), "error: Your local changes to the following files would be overwritten"))
      << merge.error();
  // Neither refusal may touch the user's edit.
  EXPECT_EQ(repo.read("a.txt"), "local edit\n");
}

}  // namespace
}  // namespace tw
