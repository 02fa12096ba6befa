#include "git/runner.hpp"

#include <cstring>
#include <unistd.h>

#include "git/http_watch.hpp"
#include "git/transport_bounds.hpp"
#include "git/url_passwords.hpp"
#include "core/text.hpp"

namespace tw {
namespace {

// `git rev-parse --local-env-vars`: inherited, any of these makes
// `git -C <repo>` act on another repository, index or object store.
const char* const kLocalEnvVars[] = {
    "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_CONFIG", "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT",
    "GIT_OBJECT_DIRECTORY", "GIT_DIR", "GIT_WORK_TREE", "GIT_IMPLICIT_WORK_TREE", "GIT_GRAFT_FILE",
    "GIT_INDEX_FILE", "GIT_NO_REPLACE_OBJECTS", "GIT_REPLACE_REF_BASE", "GIT_PREFIX", "GIT_SHALLOW_FILE",
    "GIT_COMMON_DIR",
    // Not repository-local, but they change what every pathspec means (a
    // path read as a glob, or case-insensitively): each command chooses
    // literal pathspecs itself where it needs them.
    "GIT_LITERAL_PATHSPECS", "GIT_GLOB_PATHSPECS", "GIT_NOGLOB_PATHSPECS", "GIT_ICASE_PATHSPECS",
};

// Inherited, these reshape the text git prints that this program parses:
// GIT_DIFF_OPTS overrides any -U given on the command line, an external diff
// replaces the patch, GIT_PRINT_SHA1_ELLIPSIS changes the raw diff form,
// GIT_ATTR_SOURCE reads attributes (binary, textconv, eol) from another tree.
// Transport, credential and identity variables are kept: users rely on them.
const char* const kOutputShapingEnvVars[] = {
    "GIT_DIFF_OPTS", "GIT_EXTERNAL_DIFF", "GIT_DIFF_PATH_COUNTER", "GIT_DIFF_PATH_TOTAL",
    "GIT_PRINT_SHA1_ELLIPSIS", "GIT_ATTR_SOURCE",
    // Traces are written to standard error (or any file) and, with
    // GIT_TRACE_REDACT=0 or through curl's own verbose mode, carry the
    // Authorization header: a failure text would hand the password to the
    // page. Every GIT_TRACE* name the environment holds is dropped as well
    // (git_environment), the default redaction with it.
    "GIT_CURL_VERBOSE", "GIT_TRANSFER_TRACE", "GIT_REDACT_COOKIES",
};

bool is_trace_variable(std::string_view name) { return name.starts_with("GIT_TRACE"); }

// Index of the subcommand: the first argument that is not a global option
// this program puts in front (`--literal-pathspecs`, `-c <value>`).
std::size_t subcommand_index(const GitArgs& args) {
  std::size_t i = 0;
  while (i < args.size()) {
    if (args[i] == "-c") {
      i += 2;
      continue;
    }
    if (args[i].starts_with("--") && args[i].find('=') == std::string::npos &&
        (args[i] == "--literal-pathspecs" || args[i] == "--no-pager")) {
      ++i;
      continue;
    }
    break;
  }
  return i;
}

bool is_one_of(const std::string& s, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (s == n) return true;
  return false;
}

// git's and Git LFS's progress meters (Git LFS's hooks print theirs even
// into a pipe; a meter redraws with CR, its last state ends with LF).
bool is_progress_line(std::string_view line) {
  if (line.starts_with("remote: ")) line.remove_prefix(8);
  for (std::string_view head : {"Enumerating objects:", "Counting objects:", "Compressing objects:",
                                "Writing objects:", "Receiving objects:", "Resolving deltas:", "Unpacking objects:",
                                "Total ", "Delta compression", "Checking connectivity", "Updating files:",
                                "Filtering content:", "Downloading LFS objects:", "Uploading LFS objects:",
                                "Checking out LFS objects:", "Finding sources:", "Checking objects:"})
    if (line.starts_with(head)) return true;
  return false;
}

std::string without_progress(std::string_view err) {
  std::string out;
  for (std::string_view line : lines(err)) {
    // What a terminal would show of a redrawn line: the text after its last CR.
    std::string_view shown = line;
    while (!shown.empty() && (shown.back() == '\r' || shown.back() == ' ')) shown.remove_suffix(1);
    std::size_t cr = shown.rfind('\r');
    if (cr != std::string_view::npos) shown.remove_prefix(cr + 1);
    if (is_progress_line(shown)) continue;
    out += line;
    out += '\n';
  }
  return out;
}

std::string join_args(const GitArgs& args) {
  std::string s;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) s += ' ';
    s += args[i];
  }
  return s;
}

Result<std::string> judged(Result<ProcessOutcome> run, const GitArgs& args, bool with_code) {
  if (!run) return fail("Failed to execute git: " + run.error());
  if (run->success()) {
    // Valid text (nearly all output) is handed on as it is, not copied.
    if (is_valid_utf8(run->out)) return std::move(run->out);
    return lossy_utf8(run->out);
  }
  return fail(git_failure_message(*run, args, with_code));
}

}  // namespace

GitEnvironment git_environment(bool c_locale, bool http_watched) {
  GitEnvironment env;
  for (const char* v : kLocalEnvVars) env.unset.emplace_back(v);
  for (const char* v : kOutputShapingEnvVars) env.unset.emplace_back(v);
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    if (is_trace_variable(name)) env.unset.emplace_back(name);
  }
  // A credential or host-key prompt must fail, not wait for an answer that
  // can never come; an editor must never open.
  env.set.emplace_back("GIT_TERMINAL_PROMPT", "0");
  env.set.emplace_back("GIT_EDITOR", ":");
  // The editor of an interactive rebase (pull.rebase=interactive, a
  // sequence.editor of the repository's configuration) likewise.
  env.set.emplace_back("GIT_SEQUENCE_EDITOR", ":");
  // Into a pipe git flushes its output after every commit it shows (for a
  // pager): the 5,000 commits of a history page then arrive as 5,000
  // writes, each a wake-up of ours. No run of ours converses with git
  // through its standard input, so its output may come in full blocks.
  env.set.emplace_back("GIT_FLUSH", "0");
  if (c_locale) {
    env.set.emplace_back("LC_ALL", "C");
    env.set.emplace_back("LANG", "C");
    // glibc ignores LANGUAGE in the C locale; another gettext may not.
    env.unset.emplace_back("LANGUAGE");
  }
  // Dead connections end at the transport, in every run: any of them may
  // talk to a remote or, through a Git LFS filter, to an LFS server.
  auto bounds = transport_environment(http_watched);
  env.set.insert(env.set.end(), bounds.set.begin(), bounds.set.end());
  env.unset.insert(env.unset.end(), bounds.unset.begin(), bounds.unset.end());
  return env;
}

Result<ProcessOutcome> run_git_process(const std::string& repo_path, const GitArgs& args,
                                       const GitRunOptions& options) {
  ProcessRequest req;
  req.argv = {"git", "-C", repo_path};
  if (options.safe_prefix) {
    for (const char* opt : {"core.quotepath=false", "protocol.ext.allow=never", "protocol.fd.allow=never"}) {
      req.argv.emplace_back("-c");
      req.argv.emplace_back(opt);
    }
  }
  req.argv.insert(req.argv.end(), args.begin(), args.end());
  // Only pushes: a server's hook can hold one silent behind keep-alives,
  // and the trace costs every transfer CPU time.
  const std::size_t sub = subcommand_index(args);
  const bool watched = sub < args.size() && args[sub] == "push";
  auto env = git_environment(options.safe_prefix || options.c_locale, watched);
  req.env_set = std::move(env.set);
  req.env_unset = std::move(env.unset);
  req.stdin_data = options.stdin_data;
  req.stdin_fd = options.stdin_fd;
  req.stdout_limit = options.stdout_limit;
  req.on_stdout = options.on_stdout;
  req.timeout = options.timeout;
  req.left_to_finish = changes_repository(args);
  std::optional<HttpLifeWatch> watch;
  if (watched) {
    // curl's trace of every HTTP(S) request the run (and its remote
    // helper) makes, without the data it moves, and git's trace of the
    // packets the server sends (each keep-alive is one), on a pipe of our
    // own: read for life signs, never kept. Every other trace variable is
    // gone (git_environment), GIT_TRACE_REDACT with it: git hides the
    // credentials of the headers.
    watch.emplace(std::chrono::duration_cast<std::chrono::milliseconds>(transport_bounds().http_low_speed_time));
    const std::string fd = std::to_string(kCurlTraceFd);
    req.env_set.emplace_back("GIT_TRACE_CURL", fd);
    req.env_set.emplace_back("GIT_TRACE_CURL_NO_DATA", "1");
    req.env_set.emplace_back("GIT_TRACE_PACKET", fd);
    req.side_fd = kCurlTraceFd;
    req.on_side = [&watch](std::string_view bytes) {
      watch->feed(bytes, std::chrono::steady_clock::now());
      return true;
    };
    req.watch_deadline = [&watch] { return watch->deadline(); };
  } else if (options.cancelled) {
    // Asked again by the instant it gives; once cancelled, an instant
    // already past.
    req.watch_deadline = [&options]() -> std::optional<std::chrono::steady_clock::time_point> {
      if (options.cancelled()) return std::chrono::steady_clock::time_point::min();
      return std::chrono::steady_clock::now() + kCancelCheck;
    };
  }
  auto run = run_process(req);
  if (run && run->watch_timed_out && watch) {
    // Told as git's own last word, so that every caller's message ends
    // with it.
    if (!run->err.empty() && run->err.back() != '\n') run->err += '\n';
    run->err += watch->dead_line() + "\n";
  }
  return run;
}

bool is_network_run(const GitArgs& args) {
  std::size_t i = subcommand_index(args);
  if (i >= args.size()) return false;
  const std::string& sub = args[i];
  if (is_one_of(sub, {"fetch", "pull", "push", "ls-remote", "clone"})) return true;
  if (i + 1 >= args.size()) return false;
  if (sub == "submodule") return args[i + 1] == "update";
  if (sub == "lfs") return is_one_of(args[i + 1], {"fetch", "pull", "push", "lock", "unlock", "locks"});
  return false;
}

bool changes_repository(const GitArgs& args) {
  const std::size_t i = subcommand_index(args);
  if (i >= args.size()) return false;
  const std::string& sub = args[i];
  // Commands that only read, whatever their arguments (status may refresh
  // the index's timestamps, which a signal cannot leave half done).
  if (is_one_of(sub, {"log", "show", "diff", "diff-tree", "diff-index", "diff-files", "status", "rev-parse", "rev-list",
                      "cat-file", "ls-files", "ls-tree", "ls-remote", "for-each-ref", "show-ref", "merge-base", "blame",
                      "grep", "describe", "name-rev", "check-ignore", "check-attr", "check-ref-format", "shortlog",
                      "count-objects", "var", "version", "help", "cherry", "range-diff", "whatchanged"}))
    return false;
  std::vector<std::string_view> operands;  // what follows, but options
  bool has_list = false, has_get = false, has_edit = false;
  for (std::size_t k = i + 1; k < args.size(); ++k) {
    const std::string& a = args[k];
    if (a == "--list" || a == "-l" || a == "--show-current") has_list = true;
    if (a.starts_with("--get")) has_get = true;
    if (is_one_of(a, {"--unset", "--unset-all", "--add", "--replace-all", "--rename-section", "--remove-section"}))
      has_edit = true;
    if (!a.starts_with('-')) operands.push_back(a);
  }
  const std::string_view first = operands.empty() ? std::string_view() : operands.front();
  if (sub == "symbolic-ref") return operands.size() >= 2;
  if (sub == "config") return has_edit || !(has_list || has_get || operands.size() == 1);
  if (sub == "branch" || sub == "tag") return !(has_list || operands.empty());
  if (sub == "stash") return !(first == "list" || first == "show");
  if (sub == "remote") return !(operands.empty() || first == "get-url" || first == "show");
  if (sub == "submodule") return !(first == "status" || first == "summary");
  if (sub == "worktree") return first != "list";
  if (sub == "lfs") return !(first == "ls-files" || first == "locks" || first == "version" || first == "env" ||
                             first == "status" || (first == "track" && operands.size() == 1));
  return true;
}

static std::string raw_failure_message(const ProcessOutcome& outcome, const GitArgs& args, bool with_exit_code) {
  std::string err = lossy_utf8(outcome.err);
  if (is_network_run(args)) err = without_progress(err);
  std::string how;
  if (outcome.end == ProcessOutcome::End::signaled) {
    const char* name = ::strsignal(outcome.signal);
    how = "git " + join_args(args) + " was ended by signal " + std::to_string(outcome.signal) +
          (name ? " (" + std::string(name) + ")" : std::string());
  } else if (outcome.end == ProcessOutcome::End::timed_out && !outcome.watch_timed_out) {
    how = "git " + join_args(args) + " took too long and was stopped";
  }
  if (!how.empty()) {
    std::string said(trim(err));
    return said.empty() ? how : said + "\n" + how;
  }
  if (auto t = trim(err); !t.empty()) return std::string(t);
  std::string out = lossy_utf8(outcome.out);
  if (auto t = trim(out); !t.empty()) return std::string(t);
  std::string msg = "git " + join_args(args) + " failed";
  if (with_exit_code) {
    msg += " with exit code ";
    msg += outcome.end == ProcessOutcome::End::exited ? "Some(" + std::to_string(outcome.exit_code) + ")" : "None";
  }
  return msg;
}

std::string git_failure_message(const ProcessOutcome& outcome, const GitArgs& args, bool with_exit_code) {
  std::string msg = raw_failure_message(outcome, args, with_exit_code);
  // Any run may have met a dead remote or LFS server (a checkout smudges).
  std::string dead = dead_transport_line(lossy_utf8(outcome.err));
  if (!dead.empty()) msg += "\n" + dead;
  // A remote given as a URL may carry a password, and the texts above may
  // name the arguments.
  return is_network_run(args) || !dead.empty() ? hide_url_passwords(msg) : msg;
}

Result<std::string> run_git(const std::string& repo_path, const GitArgs& args) {
  return judged(run_git_process(repo_path, args, {}), args, true);
}

Status run_git_status(const std::string& repo_path, const GitArgs& args) {
  auto out = run_git(repo_path, args);
  if (!out) return out.err();
  return {};
}

Result<std::string> run_git_input(const std::string& repo_path, const GitArgs& args, std::string input) {
  GitRunOptions o;
  o.stdin_data = std::move(input);
  return judged(run_git_process(repo_path, args, o), args, true);
}

Result<std::string> run_git_for_lfs(const std::string& repo_path, const GitArgs& args) {
  return judged(run_git_process(repo_path, args, {}), args, false);
}

Result<ProcessOutcome> run_git_raw(const std::string& root, const GitArgs& args) {
  GitRunOptions o;
  o.safe_prefix = false;
  auto run = run_git_process(root, args, o);
  if (!run) return fail("Failed to run git: " + run.error());
  return run;
}

Result<ProcessOutcome> run_git_raw_streamed(const std::string& root, const GitArgs& args,
                                            std::function<bool(std::string_view)> on_stdout) {
  GitRunOptions o;
  o.safe_prefix = false;
  o.on_stdout = std::move(on_stdout);
  auto run = run_git_process(root, args, o);
  if (!run) return fail("Failed to run git: " + run.error());
  return run;
}

Status run_git_streaming(const std::string& repo_path, const GitArgs& args,
                         const std::function<void(std::string_view)>& on_stdout) {
  constexpr std::size_t kKept = 64 * 1024;
  std::string head;  // for the failure message only
  GitRunOptions o;
  o.on_stdout = [&](std::string_view chunk) {
    if (head.size() < kKept) head.append(chunk.substr(0, kKept - head.size()));
    on_stdout(chunk);
    return true;
  };
  auto run = run_git_process(repo_path, args, o);
  if (!run) return fail("Failed to execute git: " + run.error());
  if (run->success()) return {};
  run->out = std::move(head);
  return fail(git_failure_message(*run, args, true));
}

}  // namespace tw
