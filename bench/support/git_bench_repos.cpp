/*
 * Builds git repositories from generated text and keeps them on disk for later runs. A caller's
 * maker writes a fast-import stream with the append helpers and hands it to the import step; the
 * cache wrapper runs that maker only when no finished repository exists. Git runs made here share
 * one request builder and turn failure into an exception, so a broken step stops the build before
 * the ready marker is written.
 */
#include "support/git_bench_repos.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "git/runner.hpp"

namespace tw::bench {

namespace fs = std::filesystem;

// Parses a leading number, so "12abc" gives 12; "abc", zero and negatives give the fallback.
long env_size(const char* name, long fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  long n = std::strtol(v, nullptr, 10);
  return n > 0 ? n : fallback;
}

ProcessRequest git_request(std::vector<std::string> argv, const std::string& cwd) {
  ProcessRequest req;
  req.argv = std::move(argv);
  req.cwd = cwd;
  auto env = git_environment(false);
  req.env_set = env.set;
  req.env_unset = env.unset;
  return req;
}

// The argument list needs a subcommand at index 1, which the error message names.
ProcessOutcome run_git_or_throw(std::vector<std::string> argv, const std::string& cwd,
                                std::optional<std::string> input) {
  auto req = git_request(std::move(argv), cwd);
  req.stdin_data = std::move(input);
  auto r = run_process(req);
  if (!r) throw std::runtime_error(r.error());
  if (!r->success()) throw std::runtime_error(req.argv[1] + " failed: " + r->err);
  return std::move(*r);
}

std::string cached_repo(const std::string& name, const std::function<void(const std::string&)>& make) {
  fs::path dir = fs::path(TARNWELL_BENCH_DATA_DIR) / name;
  if (fs::exists(dir / ".git" / "tarnwell-bench-ready")) return dir.string();
  fs::remove_all(dir);
  fs::create_directories(dir);
  run_git_or_throw({"git", "init", "-q", "-b", "main", dir.string()}, {});
  make(dir.string());
  // Written last: after an interrupted or throwing `make` the marker is absent, so the next call
  // deletes the directory and starts again.
  std::ofstream(dir / ".git" / "tarnwell-bench-ready") << "ok\n";
  return dir.string();
}

void fast_import(const std::string& dir, const std::string& stream) {
  run_git_or_throw({"git", "fast-import", "--quiet"}, dir, stream);
  // fast-import writes only objects and refs; the reset fills the index and work tree.
  run_git_or_throw({"git", "reset", "-q", "--hard", "main"}, dir);
}

void add_blob(std::string& s, const std::string& path, const std::string& content) {
  s += "M 100644 inline " + path + "\ndata " + std::to_string(content.size()) + "\n" + content + "\n";
}

void add_commit_header(std::string& s, const std::string& ref, long mark, long when, const std::string& message) {
  s += "commit " + ref + "\nmark :" + std::to_string(mark) + "\n";
  s += "author Bench Author <bench@example.com> " + std::to_string(when) + " +0000\n";
  s += "committer Bench Author <bench@example.com> " + std::to_string(when) + " +0000\n";
  s += "data " + std::to_string(message.size()) + "\n" + message + "\n";
}

std::string history_stream(long commits) {
  std::string s;
  s.reserve(static_cast<std::size_t>(commits) * 260);
  long when = 1600000000;
  long side_mark = 0;
  for (long i = 1; i <= commits; ++i) {
    // Commits 480 to 499 of each 500 go to the side branch.
    bool side = i % 500 >= 480 && i % 500 != 0;
    std::string ref = side ? "refs/heads/side" : "refs/heads/main";
    add_commit_header(s, ref, i, when++, "Commit number " + std::to_string(i) + " | with a subject\n");
    if (i == 1) {
      // first commit: a root on main
    } else if (side && side_mark == 0) {
      s += "from :" + std::to_string(i - 1) + "\n";
    } else if (side) {
      s += "from :" + std::to_string(side_mark) + "\n";
    } else {
      // Steps back over side commits to main's last one: commit 500 goes from 499 to 479, then
      // merges 499.
      long main_prev = i - 1;
      while (main_prev % 500 >= 480 && main_prev % 500 != 0) --main_prev;
      s += "from :" + std::to_string(main_prev) + "\n";
      if (side_mark != 0) s += "merge :" + std::to_string(side_mark) + "\n";
    }
    // 37 and 101 share no factor, so paths repeat only after 3737 commits.
    add_blob(s, "dir" + std::to_string(i % 37) + "/file" + std::to_string(i % 101) + ".txt",
             "line " + std::to_string(i) + "\n");
    side_mark = side ? i : 0;
    if (i % 1000 == 0) s += "reset refs/tags/v" + std::to_string(i / 1000) + "\nfrom :" + std::to_string(i) + "\n\n";
  }
  return s;
}

}  // namespace tw::bench
