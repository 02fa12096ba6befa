#include "core/process.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "core/beneath.hpp"
#include "support/processes.hpp"
#include "support/temp_repo.hpp"

namespace tw {
namespace {

using namespace std::chrono_literals;

ProcessRequest child(std::vector<std::string> steps) {
  ProcessRequest r;
  r.argv = {TARNWELL_TEST_CHILD_PATH};
  r.argv.insert(r.argv.end(), steps.begin(), steps.end());
  return r;
}

TEST(Process, ReportsExitCodesAndKeepsBothOutputs) {
  auto out = run_process(child({"say:hello", "sayerr:oops", "exit:3"}));
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->end, ProcessOutcome::End::exited);
  EXPECT_EQ(out->exit_code, 3);
  EXPECT_EQ(out->out, "hello");
  EXPECT_EQ(out->err, "oops");
  EXPECT_FALSE(out->success());
}

TEST(Process, ReportsDeathBySignal) {
  auto out = run_process(child({"killself"}));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->end, ProcessOutcome::End::signaled);
  EXPECT_EQ(out->signal, SIGKILL);
}

TEST(Process, MissingProgramIsAStartFailure) {
  ProcessRequest r;
  r.argv = {"tarnwell-no-such-program-anywhere"};
  auto out = run_process(r);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "No such file or directory (os error 2)");

  r.argv = {"/tmp"};  // a folder is not a program
  EXPECT_FALSE(run_process(r).ok());
}

TEST(Process, RefusesNulBytesBeforeStarting) {
  auto r = child({std::string("say:a\0b", 7)});
  auto out = run_process(r);
  ASSERT_FALSE(out.ok());
  EXPECT_NE(out.error().find("NUL"), std::string::npos);
}

TEST(Process, DrainsMegabytesOnBothPipesWithoutStalling) {
  auto out = run_process(child({"both:8388608"}));
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out->success());
  EXPECT_EQ(out->out.size(), 8388608u);
  EXPECT_EQ(out->err.size(), 8388608u);
}

TEST(Process, FeedsLargeStdinWhileReadingOutput) {
  // The child echoes as it reads: writing all input before reading would
  // deadlock once both pipe buffers are full.
  auto r = child({"echo"});
  r.stdin_data = std::string(16 << 20, 'x');
  auto out = run_process(r);
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out->success());
  EXPECT_EQ(out->out.size(), 16u << 20);
}

TEST(Process, ReadsStdinFromTheCallersDescriptor) {
  // The child reads the open file itself, from where its offset stands;
  // the descriptor stays the caller's.
  test::TempDir dir;
  const std::string path = dir.str() + "/input";
  const std::string content = std::string(3 << 20, 'y') + "end";
  std::ofstream(path, std::ios::binary) << content;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.valid());
  ASSERT_EQ(::lseek(fd.get(), 1 << 20, SEEK_SET), 1 << 20);
  auto r = child({"echo"});
  r.stdin_fd = fd.get();
  auto out = run_process(r);
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out->success());
  EXPECT_EQ(out->out, content.substr(1 << 20));
  EXPECT_EQ(::fcntl(fd.get(), F_GETFD), FD_CLOEXEC);
}

TEST(Process, ReportsStdinThatCouldNotBeWrittenWhole) {
  struct Row {
    const char* name;
    std::vector<std::string> steps;
    std::size_t input;
    bool expect_error;
  };
  const Row rows[] = {
      {"reader takes everything", {"echo"}, 1 << 20, false},
      {"empty input is no write", {"exit:0"}, 0, false},
      {"child ends without reading", {"exit:0"}, 4 << 20, true},
      {"child fails without reading", {"sayerr:bad", "exit:1"}, 4 << 20, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = child(row.steps);
    r.stdin_data = std::string(row.input, 'x');
    auto out = run_process(r);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->end, ProcessOutcome::End::exited);
    if (row.expect_error)
      EXPECT_EQ(out->stdin_error, os_error_text(EPIPE));
    else
      EXPECT_EQ(out->stdin_error, "");
  }
}

TEST(Process, StdinIsNullDeviceUnlessGiven) {
  auto out = run_process(child({"echo", "say:end"}));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->out, "end");
}

// The deadline is generous beside what the child does before it hangs, so
// that a slow start cannot move the deadline ahead of the child's output;
// the hang is what the deadline ends.
// Runs `r` while each file appears once the run has lasted its time (the
// child's cue to go on).
Result<ProcessOutcome> run_with_cues(const ProcessRequest& r,
                                     const std::vector<std::pair<std::chrono::milliseconds, std::string>>& cues) {
  const auto start = std::chrono::steady_clock::now();
  std::thread director([&] {
    for (const auto& [after, file] : cues) {
      std::this_thread::sleep_until(start + after);
      std::ofstream(file).put('x');
    }
  });
  auto out = run_process(r);
  director.join();
  return out;
}

// Past a megabyte of output, a read that finds little is followed by a
// short pause (so that one wake-up takes many small writes): the bytes,
// their order and the idle bound stay exactly as they were.
TEST(Process, LargeOutputInSmallWritesArrivesWholeAndTheIdleBoundHolds) {
  test::TempDir dir;
  const auto stop = (dir.path() / "stop").string();
  constexpr auto bound = 1000ms;
  constexpr std::size_t big = 3u << 20;  // written 4 KiB at a time
  auto r = child({"out:" + std::to_string(big), "tickuntil:" + stop, "say:d", "hang"});
  r.idle_timeout = bound;
  auto out = run_with_cues(r, {{2 * bound, stop}});
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->end, ProcessOutcome::End::timed_out);
  EXPECT_TRUE(out->idle_timed_out);
  ASSERT_GT(out->out.size(), big + 1);
  EXPECT_EQ(out->out.find_first_not_of('o'), big);
  EXPECT_EQ(out->out.find_first_not_of('t', big), out->out.size() - 1);
  EXPECT_EQ(out->out.back(), 'd');
}

TEST(Process, DeadlineKillsTheChild) {
  auto r = child({"say:started", "hang"});
  r.timeout = 2000ms;
  auto out = run_process(r);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->end, ProcessOutcome::End::timed_out);
  EXPECT_EQ(out->out, "started");
}

TEST(Process, DeadlineKillsGrandchildrenToo) {
  // The grandchild holds the pipes; killing only the child would leave the
  // call waiting for the pipes to close.
  auto r = child({"grandchild", "say:forked", "hang"});
  r.timeout = 2000ms;
  auto out = run_process(r);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->end, ProcessOutcome::End::timed_out);
  EXPECT_EQ(out->out, "forked");
}

TEST(Process, IdleBoundEndsOnlyASilentChild) {
  // Output on stderr alone, then on stdout alone, keeps the run going past
  // the idle bound twice over each; the silence that follows ends it,
  // grandchildren included. The child talks until the test tells it to go
  // on (a file appears), and the test does so only once the run has lasted
  // that long: a slow machine makes the talking last longer, never the
  // silence shorter.
  test::TempDir dir;
  const auto stop_err = (dir.path() / "stop-err").string();
  const auto stop_out = (dir.path() / "stop-out").string();
  constexpr auto bound = 1000ms;
  auto r = child({"errtickuntil:" + stop_err, "tickuntil:" + stop_out, "say:d", "grandchild", "hang"});
  r.idle_timeout = bound;
  auto out = run_with_cues(r, {{2 * bound, stop_err}, {4 * bound, stop_out}});
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->end, ProcessOutcome::End::timed_out);
  EXPECT_TRUE(out->idle_timed_out);
  // Every tick came before the child went on, so the run outlived both
  // stop files: the bound never ended it while output came.
  ASSERT_FALSE(out->out.empty());
  EXPECT_EQ(out->out.back(), 'd');
  EXPECT_EQ(out->out.find_first_not_of('t'), out->out.size() - 1) << out->out;
  EXPECT_FALSE(out->err.empty());
  EXPECT_EQ(out->err.find_first_not_of('e'), std::string::npos) << out->err;

  auto quick = child({"say:a", "sayerr:b", "say:c"});
  quick.idle_timeout = bound;
  auto done = run_process(quick);
  ASSERT_TRUE(done.ok());
  EXPECT_TRUE(done->success());
  EXPECT_FALSE(done->idle_timed_out);
  EXPECT_EQ(done->out, "ac");
}

TEST(Process, GrandchildHoldingPipesDoesNotHangTheCall) {
  auto r = child({"grandchild", "say:done"});
  r.exit_grace = 50ms;
  auto out = run_process(r);
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out->success());
  EXPECT_EQ(out->out, "done");
}

TEST(Process, WhatAChildLeftRunningIsEndedOnlyWhenAsked) {
  // The background process let go of the pipes, so nothing but the option
  // ends it once the child exits; without it, it is left as git's
  // credential-cache daemon must be. One that left for a session of its own
  // is out of the group's reach, but not out of the run's.
  struct Row {
    const char* name;
    std::vector<std::string> steps;
    const char* leaves;  // the step that leaves it
    bool end_group;
    bool ended;
  };
  const Row rows[] = {
      {"left running", {}, "background", false, false},
      {"ended with the run", {}, "background", true, true},
      {"one that ignores SIGTERM is killed after the grace", {"ignoreterm"}, "background", true, true},
      {"one in a session of its own, left running", {}, "detached", false, false},
      {"one in a session of its own, ended with the run", {}, "detached", true, true},
      {"one in a session of its own that ignores SIGTERM", {"ignoreterm"}, "detached", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::TempDir tmp;
    const std::string pid_file = (tmp.path() / "background.pid").string();
    std::vector<std::string> steps = row.steps;
    steps.push_back(std::string(row.leaves) + ":" + pid_file);
    steps.push_back("say:done");
    auto r = child(steps);
    r.end_group_on_exit = row.end_group;
    r.term_grace = 100ms;
    auto out = run_process(r);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_TRUE(out->success());
    EXPECT_EQ(out->out, "done");
    auto pids = test::pids_in_file(pid_file);
    ASSERT_EQ(pids.size(), 1u);
    if (row.ended) {
      EXPECT_TRUE(test::wait_until_gone(pids[0]));
    } else {
      EXPECT_FALSE(test::process_gone(pids[0]));
    }
    // Only a live one: the id of one that ended may already be another's.
    if (!test::process_gone(pids[0])) ::kill(pids[0], SIGKILL);
    test::wait_until_gone(pids[0]);
  }
}

TEST(Process, SideChannelIsReadAndNeverHoldsTheRun) {
  // What the child writes on descriptor 7 arrives; a process it leaves
  // behind holding only that descriptor does not keep the call waiting.
  ProcessRequest r;
  r.argv = {"/bin/sh", "-c", "printf side >&7; sleep 60 </dev/null >/dev/null 2>&1 & echo $!"};
  r.side_fd = 7;
  std::string side;
  r.on_side = [&](std::string_view bytes) {
    side += bytes;
    return true;
  };
  auto out = run_process(r);
  ASSERT_TRUE(out.ok()) << out.error();
  const pid_t left = static_cast<pid_t>(std::stol(out->out));
  ::kill(left, SIGKILL);
  EXPECT_TRUE(out->success());
  EXPECT_EQ(side, "side");

  for (int fd : {2, 10}) {
    r.side_fd = fd;
    EXPECT_FALSE(run_process(r).ok()) << fd;
  }
}

// A descriptor this process holds without close-on-exec (as a launcher
// may leave one) never reaches a child, whichever way it is started; the
// standard three and the side channel do.
TEST(Process, AChildGetsOnlyItsOwnDescriptors) {
  const int low = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC: inherited
  ASSERT_GE(low, 0);
  const int high = ::fcntl(low, F_DUPFD, 200);
  ASSERT_GE(high, 200);
  struct Row {
    const char* name;
    std::function<void(ProcessRequest&)> set;
    std::string fds;
  };
  const Row rows[] = {
      {"plain", [](ProcessRequest&) {}, "0 1 2"},
      {"with stdin", [](ProcessRequest& r) { r.stdin_data = "in"; }, "0 1 2"},
      {"from the caller's descriptor", [low](ProcessRequest& r) { r.stdin_fd = low; }, "0 1 2"},
      {"with its run parent ending what it leaves", [](ProcessRequest& r) { r.end_group_on_exit = true; }, "0 1 2"},
      {"left to finish", [](ProcessRequest& r) { r.left_to_finish = true; }, "0 1 2"},
      {"with a side channel", [](ProcessRequest& r) {
         r.side_fd = 7;
         r.on_side = [](std::string_view) { return true; };
       }, "0 1 2 7"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = child({"fds"});
    row.set(r);
    auto out = run_process(r);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_TRUE(out->success());
    EXPECT_EQ(out->out, row.fds);
  }

  // A detached start (a terminal, a file opener) too.
  test::TempDir tmp;
  const std::string listed = (tmp.path() / "fds").string();
  ProcessRequest detached = child({"fdsto:" + listed});
  ASSERT_TRUE(spawn_detached(detached).ok());
  std::string seen;
  for (int i = 0; i < 60000 && seen.empty(); ++i) {  // an outer bound only: it waits on the file
    if (std::ifstream in(listed); in) std::getline(in, seen);
    if (seen.empty()) std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(seen, "0 1 2");
  ::close(low);
  ::close(high);
}

TEST(Process, AWatchsDeadlineEndsTheRunAsATimeout) {
  // The watch names an instant once the side channel spoke; the child
  // (and its group) is ended there.
  ProcessRequest r;
  r.argv = {"/bin/sh", "-c", "printf x >&7; sleep 60"};
  r.side_fd = 7;
  std::optional<std::chrono::steady_clock::time_point> spoke;
  r.on_side = [&](std::string_view) {
    spoke = std::chrono::steady_clock::now();
    return true;
  };
  r.watch_deadline = [&]() -> std::optional<std::chrono::steady_clock::time_point> {
    if (!spoke) return std::nullopt;
    return *spoke + 100ms;
  };
  auto out = run_process(r);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->end, ProcessOutcome::End::timed_out);
  EXPECT_TRUE(out->watch_timed_out);
  EXPECT_FALSE(out->idle_timed_out);
}

TEST(Process, ChildHasNoControllingTerminal) {
  auto out = run_process(child({"tty"}));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->out, "notty");
}

TEST(Process, EnvironmentAndWorkingFolder) {
  setenv("TARNWELL_TEST_DROP", "1", 1);
  auto r = child({"env:TARNWELL_TEST_SET", "say:|", "env:TARNWELL_TEST_DROP", "say:|", "cwd"});
  r.env_set = {{"TARNWELL_TEST_SET", "yes"}};
  r.env_unset = {"TARNWELL_TEST_DROP"};
  r.cwd = "/tmp";
  auto out = run_process(r);
  unsetenv("TARNWELL_TEST_DROP");
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->out, "yes|<unset>|/tmp");
}

// Children started from many threads at once, each thread on its own stack
// until execve: every run gets its own arguments, environment, working
// folder and pipes, and one that fails before execve (a working folder that
// is gone) reports that failure to its own caller alone.
TEST(Process, ThreadsStartingChildrenAtOnceEachGetTheirOwn) {
  constexpr int kThreads = 8;
  constexpr int kRuns = 24;
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kRuns && failures[t].empty(); ++i) {
        const std::string tag = std::to_string(t) + "." + std::to_string(i);
        auto r = child({"say:" + tag, "say:|", "env:TARNWELL_TEST_TAG", "say:|", "cwd", "sayerr:" + tag});
        r.env_set = {{"TARNWELL_TEST_TAG", tag}};
        r.cwd = "/tmp";
        r.end_group_on_exit = i % 2 == 1;
        const bool fails_early = i % 5 == 4;
        if (fails_early) r.cwd = "/tmp/tarnwell-no-such-folder-" + tag;
        auto out = run_process(r);
        if (fails_early) {
          if (out.ok() || out.error().find("os error 2") == std::string::npos)
            failures[t] = tag + ": expected a start failure, got " + (out.ok() ? out->out : out.error());
          continue;
        }
        if (!out.ok()) failures[t] = tag + ": " + out.error();
        else if (out->out != tag + "|" + tag + "|/tmp" || out->err != tag || !out->success())
          failures[t] = tag + ": got '" + out->out + "' / '" + out->err + "'";
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

TEST(Process, StdoutLimitStopsAtLimitPlusOne) {
  auto r = child({"out:1000000"});
  r.stdout_limit = 1000;
  auto out = run_process(r);
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out->stdout_over_limit);
  EXPECT_EQ(out->out.size(), 1001u);
  EXPECT_EQ(out->end, ProcessOutcome::End::stopped);

  r.stdout_limit = 1000000;
  out = run_process(r);
  ASSERT_TRUE(out.ok());
  EXPECT_FALSE(out->stdout_over_limit);
  EXPECT_TRUE(out->success());
}

TEST(Process, StderrPastItsLimitIsDroppedAndCounted) {
  // Read to the end (the child is not stopped), the first bytes kept.
  auto r = child({"err:1000000", "say:after"});
  r.stderr_limit = 1000;
  auto out = run_process(r);
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out->success());
  EXPECT_EQ(out->out, "after");
  EXPECT_EQ(out->err, std::string(1000, 'e'));
  EXPECT_EQ(out->stderr_dropped, 999000u);

  r.stderr_limit = 1000000;
  out = run_process(r);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->err.size(), 1000000u);
  EXPECT_EQ(out->stderr_dropped, 0u);
}

TEST(Process, StreamingConsumerCanStopTheRun) {
  auto r = child({"say:first", "hang"});
  std::string seen;
  r.on_stdout = [&](std::string_view chunk) {
    seen.append(chunk);
    return false;
  };
  auto out = run_process(r);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->end, ProcessOutcome::End::stopped);
  EXPECT_EQ(seen, "first");
}

TEST(Process, EverythingTheChildWroteArrivesWhateverTheConsumerTakes) {
  // The child writes 100,000 lines and exits while most of them are still in
  // the pipe; a consumer slower than the grace for descendants must still
  // get all of them, in order, and no line cut.
  auto r = child({"lines:100000"});
  r.exit_grace = 0ms;
  std::string seen;
  std::size_t calls = 0;
  r.on_stdout = [&](std::string_view chunk) {
    if (++calls % 8 == 0) std::this_thread::sleep_for(1ms);
    seen.append(chunk);
    return true;
  };
  auto out = run_process(r);
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out->success());
  std::string expected;
  for (int i = 1; i <= 100000; ++i) expected += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(seen.size(), expected.size());
  EXPECT_TRUE(seen == expected);
}

TEST(Process, EndingAGroupSendsSigtermFirst) {
  // git removes its lock files on SIGTERM: the child's own clean-up must run.
  test::TempDir tmp;
  const std::string cleaned = (tmp.path() / "cleaned").string();
  auto r = child({"onterm:" + cleaned, "say:ready", "hang"});
  r.on_stdout = [](std::string_view) { return false; };
  auto out = run_process(r);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->end, ProcessOutcome::End::stopped);
  EXPECT_TRUE(std::filesystem::exists(cleaned));

  // One that ignores SIGTERM is killed after the grace.
  auto stubborn = child({"ignoreterm", "say:ready", "hang"});
  stubborn.term_grace = 100ms;
  stubborn.on_stdout = [](std::string_view) { return false; };
  auto killed = run_process(stubborn);
  ASSERT_TRUE(killed.ok());
  EXPECT_EQ(killed->end, ProcessOutcome::End::stopped);
}

TEST(Process, DurationsTooLargeForTheClockMeanNoDeadline) {
  const auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(deadline_after(now, std::chrono::milliseconds::max()), std::nullopt);
  EXPECT_EQ(deadline_after(now, 0ms), now);
  EXPECT_EQ(deadline_after(now, -5ms), now);
  EXPECT_EQ(deadline_after(now, 1500ms), now + 1500ms);
  struct Row {
    std::uint64_t ms;
    bool limited;
  };
  const Row rows[] = {
      {std::numeric_limits<std::uint64_t>::max(), false},
      {(std::uint64_t{1} << 53) - 1, false},
      {std::uint64_t{1} << 63, false},
      {9'300'000'000'000ull, false},
      {120000, true},
      {0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ms);
    auto t = timeout_from_ms(row.ms);
    EXPECT_EQ(t.has_value(), row.limited);
    if (t) {
      EXPECT_EQ(static_cast<std::uint64_t>(t->count()), row.ms);
    }
  }

  auto r = child({"say:done"});
  r.timeout = std::chrono::milliseconds::max();
  auto out = run_process(r);
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out->success());
  EXPECT_EQ(out->out, "done");
}

TEST(Process, FindProgramSkipsRelativePathEntries) {
  EXPECT_TRUE(find_program("sh").has_value());
  EXPECT_EQ(find_program("sh")->front(), '/');
  EXPECT_FALSE(find_program("").has_value());
}

}  // namespace
}  // namespace tw
